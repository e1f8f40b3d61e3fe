// Laying out a stack of 50 panels after a resize, vertical and horizontal,
// with every fifth panel fixed and user-resizable.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "qdlayoutstack.h"
#include "qdtemphome.h"
#include "qduictrlfactory.h"
#include "qduifixture.h"

namespace
{
// Panels 0, 5, 10 and so on are fixed, 10 of the 50. At their 30 units, with the other 40 at the
// minimum of 10 and 49 gaps of 2, the stack needs 798, so it fits both sizes used below.
std::unique_ptr<QDLayoutStack> makeStack(bool vertical, int panels)
{
    QDLayoutStack::Params p;
    p.name = "bench_stack";
    p.rect = QDRectBase<int>(0, 2000, 2000, 0);
    p.orientation = std::string(vertical ? "vertical" : "horizontal");
    p.border_size = 2;
    p.animate = false;
    auto stack = std::unique_ptr<QDLayoutStack>(QDUICtrlFactory::create<QDLayoutStack>(p));
    for (int i = 0; i < panels; ++i)
    {
        QDLayoutPanel::Params pp;
        pp.name = "panel" + std::to_string(i);
        pp.rect = QDRectBase<int>(0, 30, 30, 0);
        pp.min_dim = 10;
        if (i % 5 == 0)
        {
            pp.auto_resize = false;
            pp.user_resize = true;
        }
        stack->addPanel(QDUICtrlFactory::create<QDLayoutPanel>(pp));
    }
    // The first layout happens here, outside the timed loop.
    stack->updateLayout();
    return stack;
}

void BM_LayoutStackResize(benchmark::State& state)
{
    qdtest::TempHome home;
    qdtest::useSourceSkin();
    qdtest::UIRoot::ensure();
    auto stack = makeStack(state.range(0) != 0, 50);
    int size = 1000;
    for (auto _ : state)
    {
        // Switches between 1500 and 1000, starting with 1500, so each reshape really changes the
        // size and the layout has something to do.
        size = size == 1000 ? 1500 : 1000;
        stack->reshape(size, size);
        stack->updateLayout();
        benchmark::DoNotOptimize(stack->getNumPanels());
    }
}
// Argument 0 runs the horizontal stack and 1 the vertical one.
BENCHMARK(BM_LayoutStackResize)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
