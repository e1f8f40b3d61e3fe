/*
 * Exercises the filter and sort bookkeeping of folder view items and their model without running a
 * real filtering or sorting pass. The tests write generations into items by hand, link items into
 * small trees, and read back what the items and the model conclude. Items consult the filter held
 * by the model, so changing its generations or text changes the answers of items already recorded.
 * The last test covers how a setting becomes a time budget.
 */
#include "qdfolderviewmodel.h"

#include "qdcontrol.h"
#include "qdfolderviewtestitems.h"
#include "qduifixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{

using GenerationFilter = qdtest::SubstringFilter;
using NamedItem = qdtest::NamedFolderItem;

struct ByName
{
    bool operator()(const NamedItem* a, const NamedItem* b) const { return a->getName() < b->getName(); }
    int mKind = 0;
};

// Sorting and filtering do nothing here, so no pass can overwrite the numbers a test has recorded.
class TestModel : public QDFolderViewModel<ByName, NamedItem, NamedItem, GenerationFilter>
{
public:
    TestModel() : QDFolderViewModel(new ByName(), new GenerationFilter()) {}
    void sort(QDFolderViewFolder*) override {}
    void filter() override {}
    std::string getStatusText(bool) override { return {}; }
    bool startDrag(std::vector<QDFolderViewModelItem*>&) override { return false; }
};

class FolderViewModelTest : public qdtest::UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        qdtest::UIRoot::ensure();
    }
    // Built before SetUp runs and destroyed after the items local to a test body, which rely on
    // its filter.
    TestModel mModel;
};

TEST_F(FolderViewModelTest, NewItemsPassNothingUntilAGenerationIsRecorded)
{
    NamedItem item(mModel, "apple");
    EXPECT_FALSE(item.passedFilter(0));
    EXPECT_FALSE(item.passedFilter());
    // Not yet filtered at a generation that counts: it may still show.
    mModel.getFilter().setModified(QDFolderViewFilter::FILTER_RESTART);
    EXPECT_TRUE(item.potentiallyVisible());

    item.setPassedFolderFilter(true, 1);
    // Generation 1 is current after the single setModified call. Offset 2 must be the recorded
    // value, since searching with the still empty text would give 0.
    item.setPassedFilter(true, 1, 2, 3);
    EXPECT_TRUE(item.passedFilter());
    EXPECT_TRUE(item.hasFilterStringMatch());
    EXPECT_EQ(item.getFilterStringOffset(), 2u);
    // The size follows the filter's current text, not what was recorded.
    mModel.getFilter().mText = "pp";
    EXPECT_EQ(item.getFilterStringSize(), 2u);

    // The folder part failing is final: descendants are not asked.
    item.setPassedFolderFilter(false, 1);
    // 5 would satisfy generation 1, so the failure below comes from the folder part alone.
    item.setMostFilteredDescendantGeneration(5);
    EXPECT_FALSE(item.passedFilter(1));
    EXPECT_TRUE(item.descendantsPassedFilter(1));

    // A failed own check falls back on the descendants.
    item.setPassedFolderFilter(true, 1);
    item.setPassedFilter(false, 1);
    EXPECT_TRUE(item.passedFilter(1));
    item.setMostFilteredDescendantGeneration(-1);
    EXPECT_FALSE(item.passedFilter(1));
}

TEST_F(FolderViewModelTest, LinksDirtyMarksAndSortVersions)
{
    NamedItem root(mModel, "root");
    NamedItem folder(mModel, "folder");
    NamedItem leaf(mModel, "leaf");
    // Starts at 0 so that the reset to -1 by addChild is visible.
    root.setSortVersion(0);
    root.addChild(&folder);
    EXPECT_EQ(folder.getParent(), &root);
    EXPECT_EQ(root.getSortVersion(), -1);
    folder.addChild(&leaf);
    EXPECT_TRUE(leaf.hasParent());

    // Stale marks climb the parent chain and keep the first mark.
    root.setPassedFolderFilter(true, 3);
    root.setPassedFilter(true, 3);
    // Leaf and root get different generations, 4 and 3, to show that each is marked with its own
    // last generation.
    leaf.setPassedFilter(true, 4);
    leaf.dirtyFilter();
    EXPECT_EQ(leaf.getMarkedDirtyGeneration(), 4);
    EXPECT_EQ(leaf.getLastFilterGeneration(), -1);
    EXPECT_EQ(root.getMarkedDirtyGeneration(), 3);
    // The leaf's last generation is now -1, and a second call must not replace mark 4 with it.
    leaf.dirtyFilter();
    EXPECT_EQ(leaf.getMarkedDirtyGeneration(), 4);
    // Recording at 5, past mark 4, clears the mark.
    leaf.setPassedFilter(true, 5);
    EXPECT_EQ(leaf.getMarkedDirtyGeneration(), -1);

    // With 2 recorded the root would pass at 0, so removing its grandchild has to reset the value
    // two levels up.
    root.setMostFilteredDescendantGeneration(2);
    folder.removeChild(&leaf);
    EXPECT_FALSE(leaf.hasParent());
    EXPECT_FALSE(folder.hasChildren());
    EXPECT_FALSE(root.descendantsPassedFilter(0));
    root.clearChildren();
    EXPECT_FALSE(folder.hasParent());

    // Sorting versions: one increment makes every folder stale; a new filter alone does not.
    folder.setSortVersion(mModel.getTargetSortVersion());
    EXPECT_FALSE(mModel.needsSort(&folder));
    mModel.setFilter(GenerationFilter());
    EXPECT_FALSE(mModel.needsSort(&folder));
    mModel.setSorter(ByName());
    EXPECT_TRUE(mModel.needsSort(&folder));
}

TEST_F(FolderViewModelTest, FilterBudgetIsTheSettingWithin1To100Ms)
{
    QDControlGroup& config = qdtest::UIRoot::config();
    QDFolderViewModelCommon::filterTimeBudgetMs();
    for (const auto& [setting, budget] :
         {std::pair{0, 1}, std::pair{-5, 1}, std::pair{40, 40}, std::pair{500, 100}})
    {
        config.setS32("FilterItemsMaxTimePerFrameVisible", setting);
        EXPECT_EQ(QDFolderViewModelCommon::filterTimeBudgetMs(), budget) << setting;
    }
    // The config outlives this test body, so the 500 from the loop must not stay in it. A failed
    // EXPECT does not end the test, so this still runs.
    config.setS32("FilterItemsMaxTimePerFrameVisible", 10);
}

} // namespace
