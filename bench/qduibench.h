#ifndef QD_QDUIBENCH_H
#define QD_QDUIBENCH_H

#include <benchmark/benchmark.h>

#include <memory>

#include "qduifixture.h"
#include "qdview.h"

// A plain root view of 256 x 256 that lets clicks through to its children.
inline std::unique_ptr<QDView> qdBenchUIRoot()
{
    QDView::Params params;
    params.name = "root";
    params.rect = QDRectBase<int>(0, 256, 256, 0);
    params.mouse_opaque = false;
    return std::make_unique<QDView>(params);
}

// The source tree's skin and the UI graphics for one benchmark, with the UI
// root as well when asked; false (and the benchmark skipped) without GL.
inline bool qdBenchUIReady(benchmark::State& state, bool with_ui_root = false)
{
    qdtest::useSourceSkin();
    if (!qdtest::initUIGraphics())
    {
        state.SkipWithError("no GL on this machine");
        return false;
    }
    if (with_ui_root)
    {
        qdtest::UIRoot::ensure();
    }
    return true;
}

#endif
