// The text editor: typing 100,000 characters one by one, laying a 1 MB
// document out again after a resize, and drawing a frame of a full editor.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "qdtemphome.h"
#include "qdtexteditor.h"
#include "qduibench.h"
#include "qduifixture.h"
#include "qdview.h"

namespace
{
QDTextEditor* makeEditor(QDView* root, std::int32_t width, std::int32_t height)
{
    QDTextEditor::Params p;
    p.name = "editor";
    p.rect = QDRect(0, height, width, 0);
    p.wrap = true;
    // 4 << 20 is 4,194,304, which leaves room for the largest text used here, the 1 << 20 bytes of
    // the resize benchmark.
    p.max_text_length = 4 << 20;
    p.bg_visible = true;
    p.font = QDFontGL::getFontSansSerif();
    p.clip_partial = false;
    auto* editor = new QDTextEditor(p);
    root->addChild(editor);
    return editor;
}

// Words of varied length with a paragraph break every few hundred characters.
std::string document(std::size_t bytes)
{
    static const char* const words[] = {"alpha", "be", "gamma", "delta", "epsilon", "to", "zeta", "theta"};
    std::string text;
    // The loop stops at the first size not below the target, and one step adds at most 8 bytes
    // ("epsilon" and a separator). The text thus ends at most 7 bytes over, and 16 spare bytes
    // avoid a reallocation.
    text.reserve(bytes + 16);
    std::size_t i = 0;
    while (text.size() < bytes)
    {
        text += words[i % 8];
        // A paragraph is 53 words, about 285 bytes. As 53 and 8 share no factor, successive
        // paragraphs start and end on different words.
        text += (i % 53 == 52) ? '\n' : ' ';
        ++i;
    }
    // Cuts the overshoot so the size is exact, even in the middle of a word; the text is plain
    // ASCII, so no character is split.
    text.resize(bytes);
    return text;
}

void BM_Insert100000CharactersOneByOne(benchmark::State& state)
{
    qdtest::TempHome home;
    if (!qdBenchUIReady(state))
    {
        return;
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        std::unique_ptr<QDView> root = qdBenchUIRoot();
        QDTextEditor* editor = makeEditor(root.get(), 256, 256);
        state.ResumeTiming();
        for (int i = 0; i < 100000; ++i)
        {
            // Runs of 96 letters, each followed by one space: i = 96 is the first space, and i =
            // 97 goes on with 't', since 97 % 26 is 19.
            editor->handleUnicodeCharHere(std::uint32_t(i % 97 == 96 ? ' ' : 'a' + i % 26));
        }
        benchmark::DoNotOptimize(editor->getLength());
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Insert100000CharactersOneByOne)->Unit(benchmark::kMillisecond);

void BM_Reflow1MBDocumentOnResize(benchmark::State& state)
{
    qdtest::TempHome home;
    if (!qdBenchUIReady(state))
    {
        return;
    }
    std::unique_ptr<QDView> root = qdBenchUIRoot();
    QDTextEditor* editor = makeEditor(root.get(), 256, 256);
    editor->setText(document(1 << 20));
    // Laying out once here keeps the first layout of the new text out of the timed loop.
    editor->reflow();
    bool wide = false;
    for (auto _ : state)
    {
        // The editor starts 256 wide and the first pass asks for 200, then the two alternate, so
        // every pass really changes the width.
        editor->reshape(wide ? 256 : 200, 256);
        wide = !wide;
        editor->reflow();
        benchmark::DoNotOptimize(editor->getLines().size());
    }
    // Counts the lines at the last width set: 200 after an odd number of iterations, 256 after an
    // even one.
    state.counters["lines"] = double(editor->getLines().size());
}
BENCHMARK(BM_Reflow1MBDocumentOnResize)->Unit(benchmark::kMillisecond);

void BM_DrawFrameOfAFullEditor(benchmark::State& state)
{
    qdtest::TempHome home;
    if (!qdBenchUIReady(state))
    {
        return;
    }
    std::unique_ptr<QDView> root = qdBenchUIRoot();
    QDTextEditor* editor = makeEditor(root.get(), 256, 256);
    editor->setText(document(8 << 10));
    // Gives the frame a selection of 300 characters to draw along with the text.
    editor->selectByCursorPosition(100, 400);
    for (auto _ : state)
    {
        qdtest::drawFrame(root.get());
        qdtest::GLContext::get()->pixel(0, 0);
    }
}
BENCHMARK(BM_DrawFrameOfAFullEditor)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
