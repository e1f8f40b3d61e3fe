// Opening a menu of 500 items (arranging it) and drawing a frame of it on
// llvmpipe.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "qdmenugl.h"
#include "qdmenuholdergl.h"
#include "qdtemphome.h"
#include "qduifixture.h"
#include "qdview.h"

namespace
{
constexpr int ITEMS = 500;

std::unique_ptr<QDView> makeRoot()
{
    QDView::Params params;
    params.name = "root";
    params.rect = QDRectBase<int>(0, 256, 256, 0);
    params.mouse_opaque = false;
    return std::make_unique<QDView>(params);
}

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
        item->setEnableCallback([i](QDUICtrl*, const QDSD&) { return i % 7 != 0; });
        menu->append(item);
    }
    menu->setVisible(false);
    parent->addChild(menu);
    return menu;
}

void BM_OpenMenuOf500Items(benchmark::State& state)
{
    qdtest::TempHome home;
    qdtest::useSourceSkin();
    if (!qdtest::initUIGraphics())
    {
        state.SkipWithError("no GL on this machine");
        return;
    }
    auto root = makeRoot();
    QDMenuGL* menu = makeMenu(root.get());
    for (auto _ : state)
    {
        menu->setVisible(false);
        menu->showPopup(root.get(), 10, 250, 10, 250);
        benchmark::DoNotOptimize(menu->getRect());
    }
}
BENCHMARK(BM_OpenMenuOf500Items)->Unit(benchmark::kMillisecond);

void BM_OpenAndDrawMenuOf500Items(benchmark::State& state)
{
    qdtest::TempHome home;
    qdtest::useSourceSkin();
    if (!qdtest::initUIGraphics())
    {
        state.SkipWithError("no GL on this machine");
        return;
    }
    auto root = makeRoot();
    QDMenuGL* menu = makeMenu(root.get());
    for (auto _ : state)
    {
        menu->setVisible(false);
        menu->showPopup(root.get(), 10, 250, 10, 250);
        qdtest::drawFrame(root.get());
    }
}
BENCHMARK(BM_OpenAndDrawMenuOf500Items)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
