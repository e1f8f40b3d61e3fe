#include "qdfolderview.h"

#include "qdcontrol.h"
#include "qdfocusmgr.h"
#include "qdkeyboard.h"
#include "qdlineeditor.h"
#include "qdpanel.h"
#include "qdscrollcontainer.h"
#include "qdtextbox.h"
#include "qdtrans.h"
#include "qdrunframe.h"
#include "qduifixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{

// A substring filter whose time budget counts checked items instead of
// milliseconds, so tests can spread a pass over several frames.
class CountingFilter : public QDFolderViewFilter
{
public:
    bool check(const QDFolderViewModelItem* item) override
    {
        ++mChecked;
        return item->getSearchableName().find(mText) != std::string::npos;
    }
    bool checkFolder(const QDFolderViewModelItem*) const override { return true; }
    void setEmptyLookupMessage(const std::string& message) override { mEmpty = message; }
    std::string getEmptyLookupMessage(bool is_empty_folder) const override
    {
        return is_empty_folder ? "Nothing here" : mEmpty;
    }
    bool showAllResults() const override { return false; }
    std::size_t getStringMatchOffset(QDFolderViewModelItem* item) const override
    {
        const std::size_t at = item->getSearchableName().find(mText);
        return at == std::string::npos ? QDFolderViewModelItem::NO_MATCH : at;
    }
    std::size_t getFilterStringSize() const override { return mText.size(); }
    bool isActive() const override { return !mText.empty(); }
    bool isModified() const override { return mPending != FILTER_NONE; }
    void clearModified() override { mPending = FILTER_NONE; }
    std::string getName() const override { return "counting"; }
    std::string getFilterText() override { return mText; }
    void setModified(EFilterModified behavior) override
    {
        ++mCurrent;
        if (mPending != FILTER_NONE && mPending != behavior)
        {
            behavior = FILTER_RESTART;
        }
        mPending = behavior;
        if (behavior == FILTER_RESTART || behavior == FILTER_MORE_RESTRICTIVE)
        {
            mFirstSuccess = mCurrent;
        }
        if (behavior == FILTER_RESTART || behavior == FILTER_LESS_RESTRICTIVE)
        {
            mFirstRequired = mCurrent;
        }
    }
    void resetTime(std::int32_t timeout_ms) override
    {
        mBudgets.push_back(timeout_ms);
        mChecked = 0;
    }
    bool isTimedOut() override { return mItemsPerPass > 0 && mChecked >= mItemsPerPass; }
    bool isDefault() const override { return mText.empty(); }
    bool isNotDefault() const override { return !mText.empty(); }
    void markDefault() override {}
    void resetDefault() override {}
    std::int32_t getCurrentGeneration() const override { return mCurrent; }
    std::int32_t getFirstSuccessGeneration() const override { return mFirstSuccess; }
    std::int32_t getFirstRequiredGeneration() const override { return mFirstRequired; }

    void setText(const std::string& text)
    {
        const bool narrower = text.find(mText) != std::string::npos;
        mText = text;
        setModified(narrower ? FILTER_MORE_RESTRICTIVE : FILTER_RESTART);
    }

    std::string mText;
    std::string mEmpty = "No matches";
    EFilterModified mPending = FILTER_NONE;
    std::int32_t mCurrent = 0;
    std::int32_t mFirstSuccess = 0;
    std::int32_t mFirstRequired = 0;
    std::int32_t mItemsPerPass = 0;
    std::int32_t mChecked = 0;
    std::vector<std::int32_t> mBudgets;
};

class TreeItem : public QDFolderViewModelItemCommon
{
public:
    TreeItem(QDFolderViewModelInterface& model, std::string name, bool renameable = true)
        : QDFolderViewModelItemCommon(model), mName(std::move(name)), mRenameable(renameable)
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
    void openItem() override { ++mOpened; }
    void closeItem() override {}
    void selectItem() override {}
    void navigateToFolder(bool, bool) override { ++mNavigated; }
    bool isItemRenameable() const override { return mRenameable; }
    bool renameItem(const std::string& name) override
    {
        mName = name;
        return true;
    }
    bool isItemMovable() const override { return true; }
    void move(QDFolderViewModelItem*) override {}
    bool isItemRemovable() const override { return true; }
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

    // Children first, then this item; items already checked at a generation
    // that still counts are skipped. Stops when the budget runs out.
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
        // A narrower filter voids earlier passes, a wider one earlier failures.
        const bool stale = mLastFilterGeneration < 0 || mLastFilterGeneration < filter.getFirstRequiredGeneration() ||
                           (mPassedFilter && mLastFilterGeneration < filter.getFirstSuccessGeneration());
        if (stale)
        {
            if (filter.isTimedOut())
            {
                return false;
            }
            // Folders always show when the filter is empty; otherwise they pass through their children.
            const bool passed = (mChildren.empty() || !filter.isActive()) ? filter.check(this) : false;
            setPassedFilter(passed, generation, filter.getStringMatchOffset(this), filter.getFilterStringSize());
            setPassedFolderFilter(true, generation);
            // Like a real model: a changed result re-lays out the folder showing the row.
            if (mFolderViewItem && mFolderViewItem->getParentFolder())
            {
                mFolderViewItem->getParentFolder()->requestArrange();
            }
        }
        return true;
    }

    std::string mName;
    bool mRenameable;
    int mOpened = 0;
    int mNavigated = 0;
};

struct ByName
{
    bool operator()(const TreeItem* a, const TreeItem* b) const { return a->getName() < b->getName(); }
};

class TreeModel : public QDFolderViewModel<ByName, TreeItem, TreeItem, CountingFilter>
{
public:
    TreeModel() : QDFolderViewModel(new ByName(), new CountingFilter()) {}
    bool startDrag(std::vector<QDFolderViewModelItem*>&) override { return false; }
    bool contentsReady() override { return mReady; }
    bool mReady = true;
};

// Records the selections the tree reports.
struct SelectLog
{
    std::vector<std::vector<std::string>> mSelections;
    std::vector<bool> mUserActions;
};

class FolderViewTest : public qdtest::UIFixture
{
protected:
    static constexpr std::int32_t ITEM_HEIGHT = 20;
    static constexpr std::int32_t TREE_SIZE = 240;

    void SetUp() override
    {
        UIFixture::SetUp();
        qdtest::UIRoot::ensure();
        if (!gKeyboard)
        {
            gKeyboard = new QDKeyboardHeadless();
        }
        gKeyboard->resetKeys();

        QDPanel::Params panel_params;
        panel_params.name = "inventory_panel";
        panel_params.rect = QDRectBase<int>(0, HEIGHT, WIDTH, 0);
        mPanel = new QDPanel(panel_params);
        root()->addChild(mPanel);
    }

    void TearDown() override
    {
        gFocusMgr.setMouseCapture(nullptr);
        gFocusMgr.setKeyboardFocus(nullptr);
        gKeyboard->resetKeys();
        mItems.clear();
        UIFixture::TearDown();
    }

    QDFolderViewItem::Params rowParams(const std::string& name, TreeItem* model)
    {
        QDFolderViewItem::Params p;
        p.name = name;
        p.root = mTree;
        p.listener = model;
        p.rect = QDRectBase<int>(0, ITEM_HEIGHT, 300, 0);
        p.item_height = ITEM_HEIGHT;
        p.folder_indentation = 8;
        p.arrow_size = 12;
        p.icon_width = 16;
        p.icon_pad = 2;
        p.text_pad = 1;
        return p;
    }

    TreeItem* modelItem(const std::string& name, bool renameable = true)
    {
        // Rows share the model items through counted pointers.
        mItems.emplace_back(new TreeItem(mModel, name, renameable));
        return mItems.back().get();
    }

    // Builds a root inside a scroll container (or on its own) over the panel.
    void buildTree(bool with_container = true, bool multiselect = true, bool use_ellipses = false)
    {
        QDFolderView::Params p;
        p.name = "tree";
        p.parent_panel = mPanel;
        p.view_model = &mModel;
        p.listener = modelItem("root");
        p.rect = QDRectBase<int>(0, TREE_SIZE, TREE_SIZE, 0);
        p.item_height = ITEM_HEIGHT;
        p.allow_multiselect = multiselect;
        p.use_ellipses = use_ellipses;
        mTree = new QDFolderView(p);
        if (with_container)
        {
            QDScrollContainer::Params sp;
            sp.name = "scroll";
            sp.rect = QDRectBase<int>(0, TREE_SIZE, TREE_SIZE, 0);
            mContainer = QDUICtrlFactory::create<QDScrollContainer>(sp);
            mPanel->addChild(mContainer);
            mContainer->addChild(mTree);
            mTree->setScrollContainer(mContainer);
        }
        else
        {
            mPanel->addChild(mTree);
        }
        mTree->setSelectCallback(
            [this](const QDFolderView::selected_items_t& items, bool user)
            {
                std::vector<std::string> names;
                for (QDFolderViewItem* item : items)
                {
                    names.push_back(item->getName());
                }
                mLog.mSelections.push_back(names);
                mLog.mUserActions.push_back(user);
            });
    }

    QDFolderViewFolder* addFolder(QDFolderViewFolder* parent, const std::string& name)
    {
        auto* folder = new QDFolderViewFolder(rowParams(name, modelItem(name)));
        folder->postBuild();
        folder->addToFolder(parent);
        folder->setChildrenInited(true);
        return folder;
    }

    QDFolderViewItem* addItem(QDFolderViewFolder* parent, const std::string& name, bool renameable = true)
    {
        auto* item = new QDFolderViewItem(rowParams(name, modelItem(name, renameable)));
        item->postBuild();
        item->addToFolder(parent);
        return item;
    }

    // Folders "Folder A".."Folder C", each with items "<letter> item 3" down to
    // "<letter> item 0" (added in reverse so sorting shows).
    void buildGeneratedTree(int items_per_folder = 4)
    {
        buildTree();
        for (char letter : {'C', 'A', 'B'})
        {
            QDFolderViewFolder* folder = addFolder(mTree, std::string("Folder ") + letter);
            for (int i = items_per_folder - 1; i >= 0; --i)
            {
                addItem(folder, std::string(1, letter) + " item " + std::to_string(i));
            }
        }
        settle();
    }

    // Frames until filtering and the open/close animation are done.
    void settle(int frames = 60)
    {
        for (int i = 0; i < frames; ++i)
        {
            mClock.advance(1.0 / 60.0);
            QDFrameTimer::updateFrameTime();
            mTree->update();
        }
    }

    QDFolderViewFolder* folderNamed(const std::string& name)
    {
        for (QDFolderViewFolder* folder : mTree->getFoldersList())
        {
            if (folder->getName() == name)
            {
                return folder;
            }
        }
        return nullptr;
    }

    static std::vector<std::string> names(const QDFolderViewFolder* folder)
    {
        std::vector<std::string> out;
        auto* mutable_folder = const_cast<QDFolderViewFolder*>(folder);
        for (QDFolderViewFolder* sub : mutable_folder->getFoldersList())
        {
            out.push_back(sub->getName());
        }
        for (QDFolderViewItem* item : mutable_folder->getItemsList())
        {
            out.push_back(item->getName());
        }
        return out;
    }

    // The rows shown, top to bottom, found by walking the open nodes.
    std::vector<std::string> shownRows()
    {
        std::vector<std::string> out;
        for (QDFolderViewItem* row = mTree->getNextFromChild(nullptr, true); row;)
        {
            out.push_back(row->getName());
            QDFolderViewItem* next = row->getNextOpenNode(true);
            if (next == row)
            {
                break;
            }
            row = next;
        }
        return out;
    }

    void click(QDFolderViewItem* row, MASK mask = 0, std::int32_t local_x = 60)
    {
        std::int32_t x = 0;
        std::int32_t y = 0;
        row->localPointToScreen(local_x, row->getRect().getHeight() - ITEM_HEIGHT / 2, &x, &y);
        mouseDown(x, y, mask);
        mouseUp(x, y, mask);
    }

    std::vector<std::string> selectedNames()
    {
        std::vector<std::string> out;
        for (QDFolderViewItem* item : mTree->getSelectedItems())
        {
            out.push_back(item->getName());
        }
        return out;
    }

    qdtest::TestClock mClock;
    TreeModel mModel;
    std::vector<QDPointer<TreeItem>> mItems;
    QDPanel* mPanel = nullptr;
    QDFolderView* mTree = nullptr;
    QDScrollContainer* mContainer = nullptr;
    SelectLog mLog;
};

using Names = std::vector<std::string>;

TEST_F(FolderViewTest, GeneratedTreeSortsOpensAndAnimates)
{
    buildGeneratedTree();
    EXPECT_EQ(names(mTree), (Names{"Folder A", "Folder B", "Folder C"}));
    EXPECT_EQ(shownRows(), (Names{"Folder A", "Folder B", "Folder C"}));
    EXPECT_EQ(mTree->getRect().getHeight(), mContainer->getContentWindowRect().getHeight())
        << "the content window is taller than three rows";
    EXPECT_GE(mTree->getMinWidth(), 12 + 16 + 2 + 1);

    QDFolderViewFolder* b = folderNamed("Folder B");
    b->setOpen(true);
    EXPECT_EQ(dynamic_cast<TreeItem*>(b->getViewModelItem())->mOpened, 1);
    EXPECT_TRUE(b->isFolderComplete());
    // The opening grows over frames towards the target height.
    settle(1);
    EXPECT_EQ(b->getTargetHeight(), 5.f * ITEM_HEIGHT);
    settle();
    EXPECT_FLOAT_EQ(b->getCurHeight(), 5.f * ITEM_HEIGHT);
    EXPECT_EQ(names(b), (Names{"B item 0", "B item 1", "B item 2", "B item 3"}));
    EXPECT_EQ(shownRows(),
              (Names{"Folder A", "Folder B", "B item 0", "B item 1", "B item 2", "B item 3", "Folder C"}));

    // Rows sit one under the other below the title of their folder.
    QDFolderViewItem* first = b->getItemsList().front();
    EXPECT_EQ(first->getRect().mTop, b->getRect().getHeight() - ITEM_HEIGHT);
    EXPECT_EQ(first->getIndentation(), 16);

    b->setOpen(false);
    settle();
    EXPECT_FLOAT_EQ(b->getCurHeight(), static_cast<float>(ITEM_HEIGHT));
    EXPECT_EQ(shownRows(), (Names{"Folder A", "Folder B", "Folder C"}));
}

TEST_F(FolderViewTest, FilterHidesRowsSpreadsOverFramesAndShowsStatusText)
{
    buildGeneratedTree();
    folderNamed("Folder A")->setOpen(true);
    folderNamed("Folder C")->setOpen(true);
    settle();

    CountingFilter& filter = mModel.getFilter();
    filter.mItemsPerPass = 3;
    filter.setText("item 2");
    // Three checks a frame: the pass takes several frames and the status text says so meanwhile.
    settle(1);
    EXPECT_TRUE(filter.isModified());
    EXPECT_EQ(mModel.getStatusText(false), QDTrans::getString("Searching"));
    settle();
    EXPECT_FALSE(filter.isModified());
    EXPECT_EQ(shownRows(), (Names{"Folder A", "A item 2", "Folder B", "Folder C", "C item 2"}));
    EXPECT_EQ(folderNamed("Folder A")->getItemsList().back()->getViewModelItem()->getFilterStringOffset(),
              std::string::npos);
    EXPECT_EQ(folderNamed("Folder A")->getItemsList().front()->getVisible(), false);

    // Nothing matches: the status text covers the root with the empty-lookup message.
    filter.setText("nothing at all");
    settle();
    EXPECT_TRUE(shownRows().empty());
    mTree->draw();
    EXPECT_TRUE(mTree->getStatusTextBox()->getVisible());
    EXPECT_EQ(mTree->getStatusTextBox()->getText(), "No matches");
    EXPECT_EQ(mTree->getStatusTextBox()->getRect().getHeight(), mTree->getRect().getHeight());

    // Still loading: "Searching" whatever the filter says.
    mModel.mReady = false;
    EXPECT_EQ(mModel.getStatusText(true), QDTrans::getString("Searching"));
    mModel.mReady = true;

    filter.mItemsPerPass = 0;
    filter.setText("");
    settle();
    mTree->draw();
    EXPECT_FALSE(mTree->getStatusTextBox()->getVisible());
}

TEST_F(FolderViewTest, EmptyTreeShowsTheEmptyFolderMessage)
{
    buildTree();
    settle();
    mTree->draw();
    EXPECT_TRUE(mTree->getStatusTextBox()->getVisible());
    EXPECT_EQ(mTree->getStatusTextBox()->getText(), "Nothing here");
}

TEST_F(FolderViewTest, FilterBudgetFollowsPanelVisibilityWithin1To100Ms)
{
    buildTree();
    QDControlGroup& config = qdtest::UIRoot::config();
    mTree->filterBudgetMs();
    struct Case
    {
        bool panel_visible;
        std::int32_t visible_setting;
        std::int32_t hidden_setting;
        std::int32_t budget;
    };
    for (const Case& c : {Case{true, 10, 1, 10}, Case{true, 0, 1, 1}, Case{true, 500, 1, 100},
                          Case{false, 10, 1, 1}, Case{false, 10, 250, 100}, Case{false, 10, -3, 1}})
    {
        config.setS32("FilterItemsMaxTimePerFrameVisible", c.visible_setting);
        config.setS32("FilterItemsMaxTimePerFrameUnvisible", c.hidden_setting);
        mPanel->setVisible(c.panel_visible);
        EXPECT_EQ(mTree->filterBudgetMs(), c.budget) << c.visible_setting << " " << c.hidden_setting;
        mTree->filter(mModel.getFilter());
        EXPECT_EQ(mModel.getFilter().mBudgets.back(), c.budget);
    }
    config.setS32("FilterItemsMaxTimePerFrameVisible", 10);
    config.setS32("FilterItemsMaxTimePerFrameUnvisible", 1);
    mPanel->setVisible(true);
}

TEST_F(FolderViewTest, SelectionListRules)
{
    buildGeneratedTree();
    QDFolderViewFolder* a = folderNamed("Folder A");
    QDFolderViewFolder* b = folderNamed("Folder B");
    a->setOpen(true);
    settle();
    QDFolderViewItem* a0 = a->getItemsList().front();
    QDFolderViewItem* a1 = *std::next(a->getItemsList().begin());

    // The root itself is refused, yet a select signal is owed.
    EXPECT_FALSE(mTree->setSelection(mTree, false, false));
    EXPECT_EQ(mTree->getSignalSelectCallback(), 1);

    EXPECT_TRUE(mTree->setSelection(a0, false, false));
    EXPECT_TRUE(mTree->changeSelection(a1, true));
    EXPECT_TRUE(mTree->changeSelection(b, true));
    EXPECT_EQ(selectedNames(), (Names{"A item 0", "A item 1", "Folder B"}));
    EXPECT_EQ(mTree->getCurSelectedItem(), b);
    EXPECT_TRUE(b->isHighlightActive());
    EXPECT_FALSE(a1->isHighlightActive());
    EXPECT_TRUE(mTree->isFolderSelected());
    EXPECT_EQ(mTree->getSelectionList().size(), 3u);

    // Deselecting the current item hands the mark to the one before it.
    mTree->changeSelection(b, false);
    EXPECT_TRUE(a1->isHighlightActive());
    EXPECT_FALSE(b->isSelected());

    // The update reports the change once, as a user action.
    settle(1);
    ASSERT_EQ(mLog.mSelections.size(), 1u);
    EXPECT_EQ(mLog.mSelections.back(), (Names{"A item 0", "A item 1"}));
    EXPECT_TRUE(mLog.mUserActions.back());
    settle(1);
    EXPECT_EQ(mLog.mSelections.size(), 1u);

    // Collapsing the folder: its selected rows leave the selection, which goes to the folder.
    a->setOpen(false);
    settle(1);
    EXPECT_EQ(selectedNames(), (Names{"Folder A"}));

    // A selected folder and a row inside it cannot both stay selected.
    a->setOpen(true);
    settle();
    mTree->changeSelection(a0, true);
    mTree->sanitizeSelection();
    EXPECT_EQ(selectedNames(), (Names{"Folder A"}));
}

TEST_F(FolderViewTest, SingleSelectionTreeChangesStartFromNothing)
{
    buildTree(true, false);
    QDFolderViewItem* one = addItem(mTree, "one");
    QDFolderViewItem* two = addItem(mTree, "two");
    settle();
    mTree->setSelection(one, false, false);
    EXPECT_TRUE(mTree->changeSelection(two, true));
    EXPECT_EQ(selectedNames(), (Names{"two"}));
    EXPECT_FALSE(one->isSelected());
    mTree->changeSelection(two, false);
    EXPECT_TRUE(selectedNames().empty());
}

TEST_F(FolderViewTest, MouseSelectsControlAddsShiftExtends)
{
    buildGeneratedTree();
    QDFolderViewFolder* a = folderNamed("Folder A");
    QDFolderViewFolder* b = folderNamed("Folder B");
    a->setOpen(true);
    b->setOpen(true);
    settle();
    auto row = [](QDFolderViewFolder* folder, int index) { return *std::next(folder->getItemsList().begin(), index); };

    click(row(a, 1));
    EXPECT_EQ(selectedNames(), (Names{"A item 1"}));
    click(row(b, 0), MASK_CTL);
    EXPECT_EQ(selectedNames(), (Names{"A item 1", "B item 0"}));
    // A control click on a selected row takes it out on release.
    click(row(b, 0), MASK_CTL);
    EXPECT_EQ(selectedNames(), (Names{"A item 1"}));

    // Shift extends across folders in display order.
    click(row(b, 1), MASK_SHIFT);
    EXPECT_EQ(selectedNames(), (Names{"A item 1", "A item 2", "A item 3", "Folder B", "B item 0", "B item 1"}));
    // Shift on a row inside the range shrinks it back to that row.
    click(row(a, 3), MASK_SHIFT);
    EXPECT_EQ(selectedNames(), (Names{"A item 1", "A item 2", "A item 3"}));

    // A press on a selected row changes nothing until release; releasing outside keeps it.
    std::int32_t x = 0;
    std::int32_t y = 0;
    row(a, 2)->localPointToScreen(60, ITEM_HEIGHT / 2, &x, &y);
    mouseDown(x, y);
    EXPECT_EQ(selectedNames().size(), 3u);
    mouseUp(x + 500, y);
    EXPECT_EQ(selectedNames().size(), 3u);

    // A press on a folder's arrow only toggles it.
    click(b, 0, 8 + 4);
    EXPECT_FALSE(b->isOpen());
    EXPECT_EQ(selectedNames().size(), 3u);
    // A double click elsewhere on a closed folder selects and opens it.
    std::int32_t bx = 0;
    std::int32_t by = 0;
    b->localPointToScreen(80, b->getRect().getHeight() - ITEM_HEIGHT / 2, &bx, &by);
    root()->handleDoubleClick(bx, by, 0);
    EXPECT_TRUE(b->isOpen());
    EXPECT_EQ(selectedNames(), (Names{"Folder B"}));
}

TEST_F(FolderViewTest, KeysMoveOpenCloseAndTypeAhead)
{
    buildGeneratedTree();
    folderNamed("Folder A")->setOpen(true);
    settle();
    click(folderNamed("Folder A"));
    EXPECT_EQ(selectedNames(), (Names{"Folder A"}));

    struct Step
    {
        KEY key;
        MASK mask;
        Names selected;
    };
    for (const Step& step : {Step{KEY_DOWN, 0, {"A item 0"}}, Step{KEY_DOWN, 0, {"A item 1"}},
                             Step{KEY_DOWN, MASK_SHIFT, {"A item 1", "A item 2"}},
                             Step{KEY_UP, MASK_SHIFT, {"A item 1"}}, Step{KEY_UP, 0, {"A item 0"}},
                             Step{KEY_LEFT, 0, {"Folder A"}}, Step{KEY_DOWN, 0, {"A item 0"}}})
    {
        EXPECT_TRUE(mTree->handleKeyHere(step.key, step.mask)) << step.key;
        settle(1);
        EXPECT_EQ(selectedNames(), step.selected) << step.key;
    }

    // Left on a folder closes it; Right opens it again.
    mTree->setSelection(folderNamed("Folder A"), false, true);
    EXPECT_TRUE(mTree->handleKeyHere(KEY_LEFT, 0));
    EXPECT_FALSE(folderNamed("Folder A")->isOpen());
    EXPECT_TRUE(mTree->handleKeyHere(KEY_RIGHT, 0));
    EXPECT_TRUE(folderNamed("Folder A")->isOpen());
    settle();

    // Down on the last row asks the parent; nobody takes it, so the key is not handled.
    mTree->setSelection(folderNamed("Folder C"), false, true);
    mTree->handleKeyHere(KEY_DOWN, 0);
    EXPECT_FALSE(mTree->handleKeyHere(KEY_DOWN, 0));
    EXPECT_EQ(selectedNames(), (Names{"Folder C"}));

    // Type-ahead finds rows by the start of their names, ignoring case, and wraps.
    mPanel->setFocus(true);
    for (char c : std::string("a ITEM 3"))
    {
        EXPECT_TRUE(mTree->handleUnicodeCharHere(static_cast<std::uint32_t>(c)));
    }
    EXPECT_EQ(selectedNames(), (Names{"A item 3"}));
    EXPECT_FALSE(mTree->handleUnicodeCharHere(7));
    EXPECT_TRUE(mTree->search(nullptr, "folder b", false));
    EXPECT_EQ(selectedNames(), (Names{"Folder B"}));
    EXPECT_FALSE(mTree->search(nullptr, "zzz", false));
    EXPECT_TRUE(mTree->handleKeyHere(KEY_HOME, 0));
    EXPECT_TRUE(mTree->getSearchString().empty());
}

TEST_F(FolderViewTest, RenameEditsTheSingleSelectedItem)
{
    buildGeneratedTree();
    QDFolderViewFolder* a = folderNamed("Folder A");
    a->setOpen(true);
    QDFolderViewItem* fixed = addItem(a, "Z fixed", false);
    settle();
    QDFolderViewItem* a0 = a->getItemsList().front();

    // Two selected rows, or a row its model will not rename: nothing happens.
    mTree->setSelection(a0, false, true);
    mTree->changeSelection(*std::next(a->getItemsList().begin()), true);
    mTree->startRenamingSelectedItem();
    EXPECT_EQ(mTree->getRenameItem(), nullptr);
    mTree->setSelection(fixed, false, true);
    mTree->startRenamingSelectedItem();
    EXPECT_EQ(mTree->getRenameItem(), nullptr);

    mTree->setSelection(a0, false, true);
    EXPECT_TRUE(mTree->handleKeyHere(KEY_F1 + 1, 0));
    QDLineEditor* editor = mTree->getRenamer();
    ASSERT_EQ(mTree->getRenameItem(), a0);
    EXPECT_TRUE(editor->getVisible());
    EXPECT_EQ(editor->getText(), "A item 0");
    EXPECT_GE(editor->getRect().getWidth(), 80);
    EXPECT_EQ(editor->getRect().getHeight(), ITEM_HEIGHT - 1);

    // The editor keeps names short and refuses the pipe character.
    editor->setText("renamed|" + std::string(100, 'x'));
    EXPECT_NE(editor->getText().find('x'), std::string::npos);
    EXPECT_LE(editor->getText().size(), 63u);
    editor->setText("Renamed item");
    EXPECT_TRUE(mTree->handleKeyHere(KEY_RETURN, 0));
    EXPECT_EQ(a0->getName(), "Renamed item");

    // Renaming to nothing is refused by the row.
    EXPECT_FALSE(a0->rename(""));
    EXPECT_EQ(a0->getName(), "Renamed item");
}

TEST_F(FolderViewTest, SizesWithAndWithoutScrollContainer)
{
    buildTree(false);
    addItem(mTree, "a long name that makes the row wide enough to matter");
    addItem(mTree, "short");
    settle();
    // Without a container the root takes exactly its content size.
    mTree->reshape(999, 999, true);
    EXPECT_EQ(mTree->getRect().getWidth(), mTree->getMinWidth());
    EXPECT_EQ(mTree->getRect().getHeight(), 2 * ITEM_HEIGHT);
    EXPECT_EQ(mTree->getVisibleRect().getWidth(), 0);
}

TEST_F(FolderViewTest, EllipsesKeepTheRootInsideTheContentWindow)
{
    buildTree(true, true, true);
    addItem(mTree, std::string(200, 'w'));
    settle();
    EXPECT_GT(mTree->getMinWidth(), 0);
    EXPECT_LE(mTree->getRect().getWidth(), mContainer->getContentWindowRect().getWidth());
}

TEST_F(FolderViewTest, ModelSortsOncePerRequestedVersionAndStably)
{
    buildTree();
    addItem(mTree, "b");
    addItem(mTree, "a");
    addItem(mTree, "b");
    settle();
    EXPECT_EQ(names(mTree), (Names{"a", "b", "b"}));
    // A renamed row does not move until a new sort is requested.
    mTree->getItemsList().front()->rename("z");
    settle();
    EXPECT_EQ(names(mTree).front(), "z");
    mModel.requestSortAll();
    mTree->arrangeAll();
    settle();
    EXPECT_EQ(names(mTree), (Names{"b", "b", "z"}));
}

TEST_F(FolderViewTest, DeletingAllChildrenLeavesAnEmptyUsableRoot)
{
    buildGeneratedTree();
    mTree->setSelection(folderNamed("Folder A"), false, false);
    mTree->deleteAllChildren();
    EXPECT_TRUE(mTree->getSelectedItems().empty());
    EXPECT_TRUE(mTree->getFoldersList().empty());
    EXPECT_EQ(mTree->getRenamer(), nullptr);
    EXPECT_EQ(mTree->getItemHeight(), 0);
    mTree->startRenamingSelectedItem();
    mTree->draw();
    addItem(mTree, "again");
    settle();
    EXPECT_EQ(shownRows(), (Names{"again"}));
}

TEST_F(FolderViewTest, PictureOfAFolderView)
{
    if (!glReady())
    {
        GTEST_SKIP() << "no GL";
    }
    buildGeneratedTree();
    folderNamed("Folder B")->setOpen(true);
    settle();
    mTree->setSelection(folderNamed("Folder B")->getItemsList().front(), false, true);
    settle(1);
    drawOneFrame();
    EXPECT_FALSE(savePicture("folder_view").empty());
}

} // namespace
