// Building a folder view of 100,000 items (100 folders of 1,000) and
// filtering it down by a substring, pass by pass as the frames would.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "qdfolderview.h"
#include "qdpanel.h"
#include "qdtemphome.h"
#include "qduifixture.h"

namespace
{

constexpr int FOLDERS = 100;
constexpr int ITEMS_PER_FOLDER = 1000;

class SubstringFilter : public QDFolderViewFilter
{
public:
    bool check(const QDFolderViewModelItem* item) override
    {
        return item->getSearchableName().find(mText) != std::string::npos;
    }
    bool checkFolder(const QDFolderViewModelItem*) const override { return true; }
    void setEmptyLookupMessage(const std::string&) override {}
    std::string getEmptyLookupMessage(bool) const override { return {}; }
    bool showAllResults() const override { return false; }
    std::size_t getStringMatchOffset(QDFolderViewModelItem* item) const override
    {
        const std::size_t at = item->getSearchableName().find(mText);
        return at == std::string::npos ? QDFolderViewModelItem::NO_MATCH : at;
    }
    std::size_t getFilterStringSize() const override { return mText.size(); }
    bool isActive() const override { return !mText.empty(); }
    bool isModified() const override { return mModified; }
    void clearModified() override { mModified = false; }
    std::string getName() const override { return "bench"; }
    std::string getFilterText() override { return mText; }
    void setModified(EFilterModified) override
    {
        ++mCurrent;
        mFirstSuccess = mFirstRequired = mCurrent;
        mModified = true;
    }
    void resetTime(std::int32_t timeout_ms) override
    {
        mDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    }
    bool isTimedOut() override { return std::chrono::steady_clock::now() > mDeadline; }
    bool isDefault() const override { return mText.empty(); }
    bool isNotDefault() const override { return !mText.empty(); }
    void markDefault() override {}
    void resetDefault() override {}
    std::int32_t getCurrentGeneration() const override { return mCurrent; }
    std::int32_t getFirstSuccessGeneration() const override { return mFirstSuccess; }
    std::int32_t getFirstRequiredGeneration() const override { return mFirstRequired; }

    std::string mText;
    bool mModified = false;
    std::int32_t mCurrent = 0;
    std::int32_t mFirstSuccess = 0;
    std::int32_t mFirstRequired = 0;
    std::chrono::steady_clock::time_point mDeadline;
};

class BenchItem : public QDFolderViewModelItemCommon
{
public:
    BenchItem(QDFolderViewModelInterface& model, std::string name)
        : QDFolderViewModelItemCommon(model), mName(std::move(name))
    {
    }
    const std::string& getName() const override { return mName; }
    const std::string& getDisplayName() const override { return mName; }
    const std::string& getSearchableName() const override { return mName; }
    std::string getSearchableDescription() const override { return {}; }
    std::string getSearchableCreatorName() const override { return {}; }
    std::string getSearchableUUIDString() const override { return {}; }
    QDPointer<QDUIImage> getIcon() const override { return {}; }
    std::uint8_t getLabelStyle() const override { return 0; }
    std::string getLabelSuffix() const override { return {}; }
    void openItem() override {}
    void closeItem() override {}
    void selectItem() override {}
    void navigateToFolder(bool, bool) override {}
    bool isItemRenameable() const override { return true; }
    bool renameItem(const std::string& name) override
    {
        mName = name;
        return true;
    }
    bool isItemMovable() const override { return false; }
    void move(QDFolderViewModelItem*) override {}
    bool isItemRemovable() const override { return false; }
    bool removeItem() override { return false; }
    void removeBatch(std::vector<QDFolderViewModelItem*>&) override {}
    bool isItemCopyable(bool) const override { return false; }
    bool copyToClipboard() const override { return false; }
    bool cutToClipboard() override { return false; }
    bool isClipboardPasteable() const override { return false; }
    void pasteFromClipboard() override {}
    void pasteLinkFromClipboard() override {}
    void buildContextMenu(QDMenuGL&, std::uint32_t) override {}
    bool dragOrDrop(std::uint32_t, bool, std::int32_t, void*, std::string&) override { return false; }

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
        if (descendant_passed)
        {
            setMostFilteredDescendantGeneration(generation);
        }
        if (mLastFilterGeneration < filter.getFirstRequiredGeneration())
        {
            if (filter.isTimedOut())
            {
                return false;
            }
            const bool passed = mChildren.empty() ? filter.check(this) : !filter.isActive();
            setPassedFilter(passed, generation, filter.getStringMatchOffset(this), filter.getFilterStringSize());
            setPassedFolderFilter(true, generation);
            if (mFolderViewItem && mFolderViewItem->getParentFolder())
            {
                mFolderViewItem->getParentFolder()->requestArrange();
            }
        }
        return true;
    }

private:
    std::string mName;
};

struct ByName
{
    bool operator()(const BenchItem* a, const BenchItem* b) const { return a->getName() < b->getName(); }
};

class BenchModel : public QDFolderViewModel<ByName, BenchItem, BenchItem, SubstringFilter>
{
public:
    BenchModel() : QDFolderViewModel(new ByName(), new SubstringFilter()) {}
    bool startDrag(std::vector<QDFolderViewModelItem*>&) override { return false; }
};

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

bool setUp(benchmark::State& state)
{
    qdtest::useSourceSkin();
    if (!qdtest::initUIGraphics())
    {
        state.SkipWithError("no GL on this machine");
        return false;
    }
    qdtest::UIRoot::ensure();
    return true;
}

void BM_Build100000Items(benchmark::State& state)
{
    qdtest::TempHome home;
    if (!setUp(state))
    {
        return;
    }
    for (auto _ : state)
    {
        auto tree = std::make_unique<Tree>();
        build(*tree);
        benchmark::DoNotOptimize(tree->mRoot->getRect().getHeight());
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
    if (!setUp(state))
    {
        return;
    }
    auto tree = std::make_unique<Tree>();
    build(*tree);
    SubstringFilter& filter = tree->mModel.getFilter();
    std::int64_t passes = 0;
    int round = 0;
    for (auto _ : state)
    {
        filter.mText = (round++ % 2) ? "7" : "42";
        filter.setModified(QDFolderViewFilter::FILTER_RESTART);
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
