// Opening and closing floaters built from XUI through the registry, and
// drawing a frame with 20 open floaters on llvmpipe.

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

#include "qdfloater.h"
#include "qdfloaterreg.h"
#include "qdfloaterview.h"
#include "qdfloaterviewtest.h"
#include "qdmortician.h"
#include "qdtemphome.h"
#include "qduibench.h"
#include "qduifixture.h"
#include "qdview.h"

namespace
{
// One floater with a button, a check box and a panel, so opening it builds several kinds of
// widget.
const char* const FLOATER_XUI =
    "<floater name=\"bench\" title=\"Bench\" width=\"120\" height=\"90\" left=\"10\" bottom=\"10\" "
    "can_resize=\"true\" save_rect=\"true\">"
    "<button name=\"ok\" label=\"OK\" left=\"10\" bottom=\"10\" width=\"50\" height=\"20\"/>"
    "<check_box name=\"check\" label=\"Check\" left=\"10\" bottom=\"40\" width=\"90\"/>"
    "<panel name=\"box\" left=\"70\" bottom=\"10\" width=\"40\" height=\"40\" background_visible=\"true\" "
    "bg_alpha_color=\"Azure\"/>"
    "</floater>";

// A UI root with a floater view and one registered floater type.
class FloaterBench
{
public:
    // The skin and UI root are set up before the floater type is registered and the view tree is
    // made. HOME must be set by then, as the XUI file is written there.
    FloaterBench()
    {
        qdtest::useSourceSkin();
        qdtest::UIRoot::ensure();
        const std::string file = std::string(std::getenv("HOME")) + "/bench_floater.xml";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the registry is asked for a floater.
        std::ofstream(file) << FLOATER_XUI;
        QDFloaterReg::add("bench", file, [](const QDSD& key) { return new QDFloater(key); });

        mRoot = qdBenchUIRoot();
        qdtest::addFloaterView(mRoot.get());
    }

    // Runs from the registry to the views and then the mortician, and clears the global pointer
    // last, so the next FloaterBench starts without this one's floater view.
    ~FloaterBench()
    {
        QDFloaterReg::clear();
        mRoot.reset();
        QDMortician::updateClass();
        gFloaterView = nullptr;
    }

    QDView* root() const { return mRoot.get(); }

private:
    // Declared first, so it exists before the constructor body reads HOME and goes away after
    // mRoot.
    qdtest::TempHome mHome;
    std::unique_ptr<QDView> mRoot;
};

void BM_OpenAndClose100Floaters(benchmark::State& state)
{
    FloaterBench bench;
    for (auto _ : state)
    {
        for (int i = 0; i < 100; ++i)
        {
            QDFloater* floater = QDFloaterReg::showInstance("bench", QDSD(std::to_string(i)));
            benchmark::DoNotOptimize(floater);
        }
        for (int i = 0; i < 100; ++i)
        {
            // Must use the same keys as the opening loop, "0" to "99", to find the same floaters.
            QDFloaterReg::hideInstance("bench", QDSD(std::to_string(i)));
        }
        // Inside the timed loop, so the mortician's work counts in the round that caused it.
        QDMortician::updateClass();
    }
    // One item is a floater opened and closed again.
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_OpenAndClose100Floaters)->Unit(benchmark::kMillisecond);

void BM_DrawFrameWith20Floaters(benchmark::State& state)
{
    // Tested before the fixture is built, so a skipped run registers nothing.
    if (!qdtest::initUIGraphics())
    {
        state.SkipWithError("no GL on this machine");
        return;
    }
    FloaterBench bench;
    for (int i = 0; i < 20; ++i)
    {
        QDFloaterReg::showInstance("bench", QDSD(std::to_string(i)));
    }
    for (auto _ : state)
    {
        qdtest::drawFrame(bench.root());
    }
}
BENCHMARK(BM_DrawFrameWith20Floaters)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
