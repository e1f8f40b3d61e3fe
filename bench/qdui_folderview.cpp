// Building a folder view of 100,000 items (100 folders of 1,000) and
// filtering it down by a substring, pass by pass as the frames would.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "qdfolderview.h"
#include "qdfolderviewtestitems.h"
#include "qdpanel.h"
#include "qdtemphome.h"
#include "qduibench.h"
#include "qduifixture.h"

namespace
{

// Together 100,000 items, numbered through from 0 to 99,999.
constexpr int FOLDERS = 100;
constexpr int ITEMS_PER_FOLDER = 1000;

// The tree's filter on the real clock, as frames budget it.
class TimedFilter : public qdtest::SubstringFilter
{
public:
    std::string getName() const override { return "bench"; }
    // Turns the budget into a point on the steady clock, which does not jump when the system time
    // is changed.
    void resetTime(std::int32_t timeout_ms) override
    {
        mDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    }
    bool isTimedOut() override { return std::chrono::steady_clock::now() > mDeadline; }

    // Starts at the clock's epoch, so the filter counts as timed out until resetTime has been
    // called.
    std::chrono::steady_clock::time_point mDeadline;
};

class BenchItem : public qdtest::NamedFolderItem
{
public:
    using NamedFolderItem::NamedFolderItem;

    // Filters the children first, then the item itself. False means the time ran out below or at
    // this item, and a later pass has to come back; true means the whole subtree is done. A
    // resumed pass walks from the first child again, but items already at the required generation
    // skip their own test.
    bool filter(QDFolderViewFilter& filter) override
    {
        const std::int32_t generation = filter.getCurrentGeneration();
        bool descendant_passed = false;
        for (QDFolderViewModelItem* child : mChildren)
        {
            if (!child->filter(filter))
            {
                return false;
            }
            descendant_passed = descendant_passed || child->passedFilter(generation);
        }
        // Set before the item's own time check, so a folder keeps the mark for its children even
        // if the budget ends right here.
        if (descendant_passed)
        {
            setMostFilteredDescendantGeneration(generation);
        }
        if (mLastFilterGeneration < filter.getFirstRequiredGeneration())
        {
            // The clock is read just for items that still need work, so walking past finished ones
            // cannot use up a pass by itself.
            if (filter.isTimedOut())
            {
                return false;
            }
            // An item without children is tested against the text. One with children passes by
            // itself just while no filter is active; otherwise the mark set above tells that
            // something below it passed.
            const bool passed = mChildren.empty() ? filter.check(this) : !filter.isActive();
            setPassedFilter(passed, generation, filter.getStringMatchOffset(this), filter.getFilterStringSize());
            setPassedFolderFilter(true, generation);
            // The root has no parent folder and a model item may have no row yet, so both are
            // checked before a new arrangement is requested.
            if (mFolderViewItem && mFolderViewItem->getParentFolder())
            {
                mFolderViewItem->getParentFolder()->requestArrange();
            }
        }
        return true;
    }
};

// Plain character order, so "Object 10" comes before "Object 9".
struct ByName
{
    bool operator()(const BenchItem* a, const BenchItem* b) const { return a->getName() < b->getName(); }
};

class BenchModel : public QDFolderViewModel<ByName, BenchItem, BenchItem, TimedFilter>
{
public:
    BenchModel() : QDFolderViewModel(new ByName(), new TimedFilter()) {}
    bool startDrag(std::vector<QDFolderViewModelItem*>&) override { return false; }
};

// The rows keep a pointer to mModel, so a Tree has to stay at one address once built; build takes
// it by reference. mRoot is a plain pointer to the view added to mPanel.
struct Tree
{
    std::unique_ptr<QDPanel> mPanel;
    BenchModel mModel;
    QDFolderView* mRoot = nullptr;
};

QDFolderViewItem::Params rowParams(QDFolderView* root, BenchItem* model)
{
    QDFolderViewItem::Params p;
    p.name = model->getName();
    p.root = root;
    p.listener = model;
    p.rect = QDRectBase<int>(0, 20, 200, 0);
    p.item_height = 20;
    p.folder_indentation = 8;
    p.arrow_size = 12;
    p.icon_width = 16;
    return p;
}

// Builds the rows, opens every folder and lays the tree out once.
void build(Tree& tree)
{
    QDPanel::Params panel_params;
    panel_params.name = "panel";
    panel_params.rect = QDRectBase<int>(0, 256, 256, 0);
    tree.mPanel = std::make_unique<QDPanel>(panel_params);
    QDFolderView::Params p;
    p.name = "tree";
    p.parent_panel = tree.mPanel.get();
    p.view_model = &tree.mModel;
    p.listener = new BenchItem(tree.mModel, "root");
    p.rect = QDRectBase<int>(0, 256, 256, 0);
    tree.mRoot = new QDFolderView(p);
    tree.mPanel->addChild(tree.mRoot);
    for (int f = 0; f < FOLDERS; ++f)
    {
        auto* folder = new QDFolderViewFolder(
            rowParams(tree.mRoot, new BenchItem(tree.mModel, "Folder " + std::to_string(f))));
        folder->addToFolder(tree.mRoot);
        for (int i = ITEMS_PER_FOLDER - 1; i >= 0; --i)
        {
            // Items go in from the highest number down. Folder 2 with i = 5 gives "Object 2005",
            // so no two items share a name.
            auto* item = new QDFolderViewItem(
                rowParams(tree.mRoot, new BenchItem(tree.mModel, "Object " + std::to_string(f * ITEMS_PER_FOLDER + i))));
            item->addToFolder(folder);
        }
        folder->setChildrenInited(true);
        folder->setOpenArrangeRecursively(true);
    }
    tree.mRoot->setForceArrange(true);
    tree.mRoot->update();
}

void BM_Build100000Items(benchmark::State& state)
{
    qdtest::TempHome home;
    if (!qdBenchUIReady(state, true))
    {
        return;
    }
    for (auto _ : state)
    {
        auto tree = std::make_unique<Tree>();
        build(*tree);
        benchmark::DoNotOptimize(tree->mRoot->getRect().getHeight());
        // The teardown of 100,000 rows is kept off the clock; without the pause it would run at
        // the end of the body and be timed.
        state.PauseTiming();
        tree.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Build100000Items)->Unit(benchmark::kMillisecond);

// Every pass gets the tree's per-frame budget; passes run until the filter is through.
void BM_Filter100000Items(benchmark::State& state)
{
    qdtest::TempHome home;
    if (!qdBenchUIReady(state, true))
    {
        return;
    }
    auto tree = std::make_unique<Tree>();
    // One tree serves all rounds, built before the loop, so just the filtering is timed.
    build(*tree);
    TimedFilter& filter = tree->mModel.getFilter();
    std::int64_t passes = 0;
    int round = 0;
    for (auto _ : state)
    {
        // Alternates the text, starting with "42", so each round has a new result to work out. Of
        // the numbers 0 to 99,999, 3,970 contain "42" and 40,951 contain "7".
        filter.mText = (round++ % 2) ? "7" : "42";
        filter.setModified(QDFolderViewFilter::FILTER_RESTART);
        // Each update is one budgeted pass; the filter stays modified until a pass gets through
        // the tree.
        while (filter.isModified())
        {
            tree->mRoot->update();
            ++passes;
        }
    }
    state.counters["passes"] = benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Filter100000Items)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
