// Opening a menu of 500 items (arranging it) and drawing a frame of it on
// llvmpipe.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "qdmenugl.h"
#include "qdmenuholdergl.h"
#include "qdtemphome.h"
#include "qduibench.h"
#include "qduifixture.h"
#include "qdview.h"

namespace
{
constexpr int ITEMS = 500;

// Builds the menu once, ahead of the timed loop, and hands it to parent hidden, so that the first
// showPopup really opens it.
QDMenuGL* makeMenu(QDView* parent)
{
    QDMenuGL::Params p;
    p.name = "big";
    p.rect = QDRectBase<int>(0, 256, 200, 0);
    auto* menu = new QDMenuGL(p);
    for (int i = 0; i < ITEMS; ++i)
    {
        QDMenuItemCallGL::Params ip;
        ip.name = "item" + std::to_string(i);
        ip.label = "Menu item number " + std::to_string(i);
        auto* item = new QDMenuItemCallGL(ip);
        // i is captured by value because the callback runs after the loop has ended. It disables
        // items 0, 7, 14 up to 497, 72 of the 500, so both states occur.
        item->setEnableCallback([i](QDUICtrl*, const QDSD&) { return i % 7 != 0; });
        menu->append(item);
    }
    menu->setVisible(false);
    parent->addChild(menu);
    return menu;
}

// Opens the menu once an iteration, drawing a frame of it when asked.
void openMenu(benchmark::State& state, bool draw)
{
    qdtest::TempHome home;
    if (!qdBenchUIReady(state))
    {
        return;
    }
    auto root = qdBenchUIRoot();
    QDMenuGL* menu = makeMenu(root.get());
    for (auto _ : state)
    {
        // Closes the menu left open by the previous round; otherwise showPopup would act on a menu
        // that is already visible.
        menu->setVisible(false);
        menu->showPopup(root.get(), 10, 250, 10, 250);
        if (draw)
        {
            qdtest::drawFrame(root.get());
        }
        else
        {
            benchmark::DoNotOptimize(menu->getRect());
        }
    }
}

void BM_OpenMenuOf500Items(benchmark::State& state)
{
    openMenu(state, false);
}
BENCHMARK(BM_OpenMenuOf500Items)->Unit(benchmark::kMillisecond);

// The same loop as BM_OpenMenuOf500Items plus a frame, so the difference between the two is the
// cost of drawing.
void BM_OpenAndDrawMenuOf500Items(benchmark::State& state)
{
    openMenu(state, true);
}
BENCHMARK(BM_OpenAndDrawMenuOf500Items)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
