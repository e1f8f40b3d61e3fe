/*
 * Runs the two filter functors over a small real folder tree and checks which folders are open and
 * which row is selected. The pass results are not computed: each model entry carries fixed flags
 * given by the test, so a tree can be laid out with any mix of matches. The fixture builds the
 * panel and the tree, its helpers add rows, and each walking test then applies one functor from
 * the root down. A last test checks that the installer gives the tree class makers for both
 * functors.
 */
#include "qdinventoryfunctions.h"

#include "qdfolderview.h"
#include "qdpanel.h"
#include "qduifixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

// A filter that never changes: rows say themselves whether they pass.
class FixedFilter : public QDFolderViewFilter
{
public:
    // Lets everything through, as does checkFolder; the results the functors see come from the
    // flags in Entry instead.
    bool check(const QDFolderViewModelItem*) override { return true; }
    bool checkFolder(const QDFolderViewModelItem*) const override { return true; }
    void setEmptyLookupMessage(const std::string&) override {}
    std::string getEmptyLookupMessage(bool) const override { return {}; }
    bool showAllResults() const override { return false; }
    std::size_t getStringMatchOffset(QDFolderViewModelItem*) const override
    {
        return QDFolderViewModelItem::NO_MATCH;
    }
    std::size_t getFilterStringSize() const override { return 0; }
    // Together with isModified and the generations, which stay at 0, this describes a filter that
    // is in force and has nothing new to work out.
    bool isActive() const override { return true; }
    bool isModified() const override { return false; }
    void clearModified() override {}
    std::string getName() const override { return "fixed"; }
    std::string getFilterText() override { return {}; }
    void setModified(EFilterModified) override {}
    void resetTime(std::int32_t) override {}
    bool isTimedOut() override { return false; }
    bool isDefault() const override { return false; }
    bool isNotDefault() const override { return true; }
    void markDefault() override {}
    void resetDefault() override {}
    std::int32_t getCurrentGeneration() const override { return 0; }
    std::int32_t getFirstSuccessGeneration() const override { return 0; }
    std::int32_t getFirstRequiredGeneration() const override { return 0; }
};

// A model row whose filter results are set at construction. Most other overrides are inert answers
// that the interface demands.
class Entry : public QDFolderViewModelItemCommon
{
public:
    Entry(QDFolderViewModelInterface& model, std::string name, bool passes, bool descendant_passes)
        : QDFolderViewModelItemCommon(model), mName(std::move(name)), mPasses(passes),
          mDescendantPasses(descendant_passes)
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
    bool isItemRenameable() const override { return false; }
    bool renameItem(const std::string&) override { return false; }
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
    bool filter(QDFolderViewFilter&) override { return true; }
    // Ignores the generation asked about, so the answer is the same at any time;
    // descendantsPassedFilter does likewise. The two flags are independent, and a test has to set
    // a folder's descendant flag to suit the rows it puts inside.
    bool passedFilter(std::int32_t) override { return mPasses; }
    bool descendantsPassedFilter(std::int32_t) override { return mDescendantPasses; }

    std::string mName;
    bool mPasses;
    bool mDescendantPasses;
};

// Orders entries by name, as the model template needs a comparison.
struct ByName
{
    bool operator()(const Entry* a, const Entry* b) const { return a->getName() < b->getName(); }
};

class Model : public QDFolderViewModel<ByName, Entry, Entry, FixedFilter>
{
public:
    Model() : QDFolderViewModel(new ByName(), new FixedFilter()) {}
    bool startDrag(std::vector<QDFolderViewModelItem*>&) override { return false; }
};

// Owns the model and the entries. Members are destroyed in reverse order, so mEntries goes before
// mModel, to which the entries were bound when made.
class InventoryFunctorsTest : public qdtest::UIFixture
{
protected:
    void SetUp() override
    {
        // The base fixture and the UI root must be ready before the panel is added to root(), and
        // the panel must exist before the tree names it as its parent.
        UIFixture::SetUp();
        qdtest::UIRoot::ensure();
        QDPanel::Params panel_params;
        panel_params.name = "inventory_panel";
        panel_params.rect = QDRectBase<int>(0, HEIGHT, WIDTH, 0);
        mPanel = new QDPanel(panel_params);
        root()->addChild(mPanel);

        QDFolderView::Params p;
        p.name = "tree";
        p.parent_panel = mPanel;
        p.view_model = &mModel;
        // The root's entry passes the filter, but having no parent folder it is neither opened
        // upward from nor closed by the functors.
        p.listener = entry("root", true, true);
        p.rect = QDRectBase<int>(0, 200, 200, 0);
        p.item_height = 20;
        mTree = new QDFolderView(p);
        mPanel->addChild(mTree);
    }

    void TearDown() override
    {
        // The makers are static and outlive a test; left set, those installed by one test would
        // still be in force for the trees of the next.
        QDFolderView::sMakeSelectFirstFilteredItem = nullptr;
        QDFolderView::sMakeOpenFilteredFolders = nullptr;
        mEntries.clear();
        UIFixture::TearDown();
    }

    // Stores the new entry in mEntries and returns its plain address. The address stays good when
    // the vector grows, since the vector holds pointers and not the entries themselves. The
    // descendant flag defaults to false, which suits items.
    Entry* entry(const std::string& name, bool passes, bool descendant_passes = false)
    {
        mEntries.emplace_back(new Entry(mModel, name, passes, descendant_passes));
        return mEntries.back().get();
    }

    // Reads mTree, so it can be used only after SetUp has built the tree.
    QDFolderViewItem::Params params(const std::string& name, Entry* model)
    {
        QDFolderViewItem::Params p;
        p.name = name;
        p.root = mTree;
        p.listener = model;
        p.rect = QDRectBase<int>(0, 20, 200, 0);
        p.item_height = 20;
        return p;
    }

    QDFolderViewFolder* folder(QDFolderViewFolder* parent, const std::string& name, bool passes,
                               bool descendant_passes)
    {
        auto* row = new QDFolderViewFolder(params(name, entry(name, passes, descendant_passes)));
        row->addToFolder(parent);
        // Marks the children as already present, since the test adds them by hand.
        row->setChildrenInited(true);
        return row;
    }

    QDFolderViewItem* item(QDFolderViewFolder* parent, const std::string& name, bool passes)
    {
        auto* row = new QDFolderViewItem(params(name, entry(name, passes)));
        row->addToFolder(parent);
        return row;
    }

    Model mModel;
    std::vector<QDPointer<Entry>> mEntries;
    QDPanel* mPanel = nullptr;
    QDFolderView* mTree = nullptr;
};

// The item "deep" passes, so doItem opens A1 and, upward from it, A. Neither folder passes itself,
// but their descendant flags keep doFolder from closing them. B has both flags false and is
// closed.
TEST_F(InventoryFunctorsTest, OpenFilteredFoldersOpensTheWayToMatchesAndClosesTheRest)
{
    QDFolderViewFolder* a = folder(mTree, "A", false, true);
    QDFolderViewFolder* a1 = folder(a, "A1", false, true);
    item(a1, "deep", true);
    QDFolderViewFolder* b = folder(mTree, "B", false, false);
    item(b, "no match", false);
    // Opened beforehand, so that finding B closed afterwards proves the functor closed it.
    b->setOpen(true);

    QDOpenFilteredFolders open;
    mTree->applyFunctorRecursively(open);
    EXPECT_TRUE(a->isOpen());
    EXPECT_TRUE(a1->isOpen());
    EXPECT_FALSE(b->isOpen());
    // The tree has no parent folder, and doFolder closes only folders that have one.
    EXPECT_TRUE(mTree->isOpen());
}

// C passes and can be chosen as a folder, but its item c1 must end up as the only selection. By
// then mItemSelected is set, so a1 is passed over although it matches, and A is never opened. The
// result rests on C being walked before A, which is the order of adding and not that of ByName.
TEST_F(InventoryFunctorsTest, SelectFirstFilteredItemPrefersAnItemToAnEarlierFolder)
{
    QDFolderViewFolder* c = folder(mTree, "C", true, true);
    item(c, "c1", true);
    QDFolderViewFolder* a = folder(mTree, "A", false, true);
    item(a, "a1", true);

    QDSelectFirstFilteredItem select;
    mTree->applyFunctorRecursively(select);
    EXPECT_TRUE(select.wasItemSelected());
    // One selected row shows that choosing c1 replaced the folder and did not add to it.
    ASSERT_EQ(mTree->getSelectedItems().size(), 1u);
    EXPECT_EQ(mTree->getCurSelectedItem()->getName(), "c1");
    EXPECT_TRUE(c->isOpen());
    EXPECT_FALSE(a->isOpen()) << "only the way to the selected item opens";
}

TEST_F(InventoryFunctorsTest, InstallingHandsBothFunctorsToTheTrees)
{
    qdInstallFolderViewFilterFunctors();
    // Asserted and not merely expected, because the makers are called just below and an empty one
    // could not be.
    ASSERT_TRUE(QDFolderView::sMakeSelectFirstFilteredItem);
    ASSERT_TRUE(QDFolderView::sMakeOpenFilteredFolders);
    std::unique_ptr<QDFolderViewFunctor> select = QDFolderView::sMakeSelectFirstFilteredItem();
    std::unique_ptr<QDFolderViewFunctor> open = QDFolderView::sMakeOpenFilteredFolders();
    // The makers return the base type, so the casts tell whether each slot got its own functor or
    // the two were swapped.
    EXPECT_NE(dynamic_cast<QDSelectFirstFilteredItem*>(select.get()), nullptr);
    EXPECT_NE(dynamic_cast<QDOpenFilteredFolders*>(open.get()), nullptr);
}

} // namespace
