// The scroll list: adding 100,000 rows of two columns, sorting them by a
// column, and drawing a frame of a full list.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "qdscrolllistctrl.h"
#include "qdscrolllisttestrows.h"
#include "qdtemphome.h"
#include "qduibench.h"
#include "qduifixture.h"
#include "qdview.h"

namespace
{
constexpr int ROWS = 100000;

// The callers never delete the list themselves; they use the pointer only while the root it was
// added to is alive.
QDScrollListCtrl* makeList(QDView* root)
{
    QDScrollListCtrl::Params p;
    p.name = "list";
    p.rect = QDRect(0, 256, 256, 0);
    p.background_visible = true;
    QDScrollListColumn::Params name;
    name.name = "name";
    name.width = 150;
    p.contents.columns.add(name);
    QDScrollListColumn::Params group;
    group.name = "group";
    group.dynamic_width = true;
    p.contents.columns.add(group);
    auto* list = new QDScrollListCtrl(p);
    root->addChild(list);
    return list;
}

void addRows(QDScrollListCtrl* list, int count)
{
    for (int i = 0; i < count; ++i)
    {
        // Shuffles the row numbers without randomness: 7919 shares no factor with 100000, so the
        // product modulo the count reaches each number from 0 to 99999 exactly once. Row 1 gets
        // 7919 and row 13 gets 102947 % 100000 = 2947. A count that is a multiple of 7919 would
        // repeat numbers.
        const int n = static_cast<int>((static_cast<long long>(i) * 7919) % count);
        // Only 97 group names exist, so about 1,030 rows share each one and a sort by that column
        // meets many equal keys.
        list->addRow(qdtest::residentRow(n, "group " + std::to_string(n % 97)));
    }
}

void BM_Add100000Rows(benchmark::State& state)
{
    qdtest::TempHome home;
    if (!qdBenchUIReady(state, true))
    {
        return;
    }
    for (auto _ : state)
    {
        // The views are built and released with the clock stopped, so the time is that of adding
        // rows to a new list.
        state.PauseTiming();
        std::unique_ptr<QDView> root = qdBenchUIRoot();
        QDScrollListCtrl* list = makeList(root.get());
        state.ResumeTiming();
        addRows(list, ROWS);
        benchmark::DoNotOptimize(list->getItemCount());
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Add100000Rows)->Unit(benchmark::kMillisecond);

void BM_Sort100000RowsByAColumn(benchmark::State& state)
{
    qdtest::TempHome home;
    if (!qdBenchUIReady(state, true))
    {
        return;
    }
    std::unique_ptr<QDView> root = qdBenchUIRoot();
    QDScrollListCtrl* list = makeList(root.get());
    addRows(list, ROWS);
    bool ascending = true;
    for (auto _ : state)
    {
        list->sortByColumn("name", ascending);
        // Flipping the direction means no pass is asked for the order the previous one left.
        ascending = !ascending;
        benchmark::DoNotOptimize(list->getAllData().front());
    }
}
BENCHMARK(BM_Sort100000RowsByAColumn)->Unit(benchmark::kMillisecond);

void BM_DrawFrameOfA100000RowList(benchmark::State& state)
{
    qdtest::TempHome home;
    if (!qdBenchUIReady(state, true))
    {
        return;
    }
    std::unique_ptr<QDView> root = qdBenchUIRoot();
    QDScrollListCtrl* list = makeList(root.get());
    addRows(list, ROWS);
    // Sorting and selecting once before the loop keeps both calls out of the frame time.
    list->sortByColumn("group", true);
    list->selectNthItem(5);
    for (auto _ : state)
    {
        qdtest::drawFrame(root.get());
        qdtest::GLContext::get()->pixel(0, 0);
    }
}
BENCHMARK(BM_DrawFrameOfA100000RowList)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
