/*
 * Builds folder trees from small model doubles and checks how QDFolderView sorts, opens, filters,
 * selects, renames, drags, copies, removes and draws their rows. A test sets options on the
 * fixture, builds the tree, then acts on it by mouse, key or direct call. settle() advances the
 * test clock and runs the tree's update, where filtering, animation and select callbacks happen.
 * TreeItem answers the tree's questions from plain fields and records calls it gets, so
 * expectations are read from those records or from the rows. Options that buildTree() passes to
 * the tree have to be set before it runs.
 */
#include "qdfolderview.h"

#include "qdclipboard.h"
#include "qdcontrol.h"
#include "qdfocusmgr.h"
#include "qdfolderviewtestitems.h"
#include "qdfontgl.h"
#include "qdglcontext.h"
#include "qdkeyboard.h"
#include "qdkeyboardtest.h"
#include "qdlineeditor.h"
#include "qdlogcapture.h"
#include "qdmenugl.h"
#include "qdmenuholdergl.h"
#include "qdmenuholdertest.h"
#include "qdpanel.h"
#include "qdrunframe.h"
#include "qdscrollcontainer.h"
#include "qdtextbox.h"
#include "qdtrans.h"
#include "qduicolortable.h"
#include "qduictrlfactory.h"
#include "qduifixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

// A substring filter whose time budget counts checked items instead of
// milliseconds, so tests can spread a pass over several frames.
class CountingFilter : public qdtest::SubstringFilter
{
public:
    CountingFilter() { mEmpty = "No matches"; }

    bool check(const QDFolderViewModelItem* item) override
    {
        // Counts before the base class decides, so a failing item uses up budget just as a passing
        // one does.
        ++mChecked;
        return SubstringFilter::check(item);
    }
    std::string getEmptyLookupMessage(bool is_empty_folder) const override
    {
        // An empty folder and a filter without matches get different texts, so a test can tell
        // which case the tree reported.
        return is_empty_folder ? "Nothing here" : mEmpty;
    }
    bool showAllResults() const override { return mShowAll; }
    std::string getName() const override { return "counting"; }
    void resetTime(std::int32_t timeout_ms) override
    {
        // A new budget also zeroes the count. The timeout itself is only recorded for the budget
        // test and does not limit the pass.
        mBudgets.push_back(timeout_ms);
        mChecked = 0;
    }
    // Zero items per pass means no limit. With 3, the first three checks of a pass go through and
    // the next item that needs one finds the budget spent.
    bool isTimedOut() override { return mItemsPerPass > 0 && mChecked >= mItemsPerPass; }

    void setText(const std::string& text)
    {
        // Compares with the old text, so it has to run before mText is replaced. A new text that
        // contains the old one can only match fewer items: "B item" to "B item 0" is narrower, and
        // so is a text that follows the empty one. "item 2" to "nothing at all" is not, and
        // neither is going back to the empty text, so those start over.
        const bool narrower = text.find(mText) != std::string::npos;
        mText = text;
        setModified(narrower ? FILTER_MORE_RESTRICTIVE : FILTER_RESTART);
    }

    bool mShowAll = false;
    std::int32_t mItemsPerPass = 0;
    std::int32_t mChecked = 0;
    // The timeouts passed to resetTime(), oldest first; the budget test reads the last.
    std::vector<std::int32_t> mBudgets;
};

// Model item whose answers are public fields that tests set directly, and whose operations mostly
// just count or log the call. Changing a field does not by itself touch the row: icon, style and
// suffix reach it when the row is refreshed.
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
    QDPointer<QDUIImage> getIcon() const override { return mIcon; }
    // Falls back to the closed icon, so a test that sets only mIcon gets an icon in both states.
    QDPointer<QDUIImage> getIconOpen() const override { return mIconOpen ? mIconOpen : mIcon; }
    std::uint8_t getLabelStyle() const override { return mStyle; }
    std::string getLabelSuffix() const override { return mSuffix; }
    void openItem() override { ++mOpened; }
    void closeItem() override {}
    void selectItem() override {}
    void navigateToFolder(bool, bool) override { ++mNavigated; }
    bool isItemRenameable() const override { return mRenameable; }
    bool renameItem(const std::string& name) override
    {
        // Accepts any text, even an empty one, so a refused rename comes from the row and not from
        // the model.
        mName = name;
        return true;
    }
    bool isItemMovable() const override { return true; }
    void move(QDFolderViewModelItem*) override {}
    bool isItemRemovable() const override { return mRemovable; }
    bool removeItem() override
    {
        // Counts the call and leaves the row in the tree even when it reports success, which lets
        // a test select the same row again afterwards.
        ++mRemoved;
        return mRemoveSucceeds;
    }
    void removeBatch(std::vector<QDFolderViewModelItem*>& batch) override
    {
        for (QDFolderViewModelItem* item : batch)
        {
            // One item gets the call for the whole batch, so the names go to a log shared by all
            // items, while mBatches counts on the item that was asked.
            sBatchLog.push_back(item->getName());
        }
        ++mBatches;
    }
    bool isItemCopyable(bool) const override { return mCopyable; }
    bool copyToClipboard() const override
    {
        ++mCopied;
        return true;
    }
    bool cutToClipboard() override
    {
        ++mCut;
        // Sets the flag on the shared clipboard as well as on this item. Nothing in this class
        // clears mIsCut again; a test that wants the item uncut resets it by hand.
        QDClipboard::getInstance()->setCutFlag(true);
        mIsCut = true;
        return true;
    }
    bool isCutToClipboard() override { return mIsCut; }
    bool isClipboardPasteable() const override { return mPasteable; }
    void pasteFromClipboard() override { ++mPasted; }
    void pasteLinkFromClipboard() override {}
    // Shows only the entries named in mMenuEntries; records the flags it was called with.
    void buildContextMenu(QDMenuGL& menu, std::uint32_t flags) override
    {
        mMenuFlags.push_back(flags);
        // Entries are only hidden here, not shown again. When the menu is built for several rows,
        // each call takes more away, and what remains are the entries that all of those rows
        // allow. An item with an empty mMenuEntries hides them all.
        for (QDMenuItemGL* entry : menu.getItems())
        {
            if (std::find(mMenuEntries.begin(), mMenuEntries.end(), entry->getName()) == mMenuEntries.end())
            {
                entry->setVisible(false);
            }
        }
    }
    bool dragOrDrop(std::uint32_t, bool drop, std::int32_t, void*, std::string& tooltip) override
    {
        // Reads the row under the drag at the moment of the call, because the tree holds it only
        // while a refused drop is passed up to the folder. The log can then tell "drag" from "drag
        // over B item 0".
        QDFolderView* root = mFolderViewItem ? mFolderViewItem->getRoot() : nullptr;
        QDFolderViewItem* over = root ? root->getDraggingOverItem() : nullptr;
        mDragLog.push_back(std::string(drop ? "drop" : "drag") + (over ? " over " + over->getName() : ""));
        if (!mAcceptDrop)
        {
            // The tool tip is written only on refusal, so an item that accepts leaves the text as
            // it was.
            tooltip = "refused by " + mName;
        }
        return mAcceptDrop;
    }

    // Children first, then this item; items already checked at a generation
    // that still counts are skipped. Stops when the budget runs out.
    bool filter(QDFolderViewFilter& filter) override
    {
        const std::int32_t generation = filter.getCurrentGeneration();
        bool descendant_passed = false;
        for (QDFolderViewModelItem* child : mChildren)
        {
            // An unfinished child ends the pass: the false travels up through the parents, and
            // none of them is marked as done. The next pass walks from the top again and skips the
            // items already checked.
            if (!child->filter(filter))
            {
                return false;
            }
            descendant_passed = descendant_passed || child->passedFilter(generation);
        }
        if (descendant_passed)
        {
            // Recorded before the item's own check, since a folder that fails the filter itself
            // still shows when something below it passed. This point is reached only after all
            // children are finished.
            setMostFilteredDescendantGeneration(generation);
        }
        // A narrower filter voids earlier passes, a wider one earlier failures.
        const bool stale = mLastFilterGeneration < 0 ||
                           mLastFilterGeneration < filter.getFirstRequiredGeneration() ||
                           (mPassedFilter && mLastFilterGeneration < filter.getFirstSuccessGeneration());
        // A failure counts from the first required generation on, a pass only from the first
        // success generation on. With the two at 3 and 5, an item checked at 4 is left alone if it
        // failed and checked again if it passed. A negative generation means the item was not
        // checked yet.
        if (stale)
        {
            // The budget is asked only for items that need a new result, so walking past finished
            // ones costs nothing. A folder with children under an active filter is settled without
            // calling check() and so does not add to the count.
            if (filter.isTimedOut())
            {
                return false;
            }
            // Folders always show when the filter is empty; otherwise they pass through their children.
            const bool passed = (mChildren.empty() || !filter.isActive()) ? filter.check(this) : false;
            setPassedFilter(passed, generation, filter.getStringMatchOffset(this),
                            filter.getFilterStringSize());
            // There is no separate folder filter in this model, so that result is fixed to passed
            // and cannot hide a row.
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
    QDPointer<QDUIImage> mIcon;
    QDPointer<QDUIImage> mIconOpen;
    std::uint8_t mStyle = 0;
    std::string mSuffix;
    bool mRemovable = true;
    // What removeItem() reports; a test that wants a successful removal has to switch it on.
    bool mRemoveSucceeds = false;
    int mRemoved = 0;
    int mBatches = 0;
    bool mCopyable = false;
    // Mutable because copyToClipboard() is const.
    mutable int mCopied = 0;
    int mCut = 0;
    bool mIsCut = false;
    bool mPasteable = false;
    int mPasted = 0;
    bool mAcceptDrop = false;
    std::vector<std::string> mDragLog;
    std::vector<std::string> mMenuEntries;
    std::vector<std::uint32_t> mMenuFlags;
    // Static, so it outlives a single test; TearDown() clears it.
    static std::vector<std::string> sBatchLog;
};

std::vector<std::string> TreeItem::sBatchLog;

struct ByName
{
    // A strict comparison, as sorting requires: of two equal names neither comes before the other.
    // Capitals sort before small letters.
    bool operator()(const TreeItem* a, const TreeItem* b) const { return a->getName() < b->getName(); }
};

class TreeModel : public QDFolderViewModel<ByName, TreeItem, TreeItem, CountingFilter>
{
public:
    // Comparator and filter are created here and handed to the base class; tests reach the filter
    // through getFilter().
    TreeModel() : QDFolderViewModel(new ByName(), new CountingFilter()) {}
    bool startDrag(std::vector<QDFolderViewModelItem*>& items) override
    {
        // Keeps only the latest drag. Names are stored rather than pointers, and a missing item
        // shows as "(none)", so its place in the list is kept.
        mDragged.clear();
        for (QDFolderViewModelItem* item : items)
        {
            mDragged.push_back(item ? item->getName() : "(none)");
        }
        return mStartDragSucceeds;
    }
    std::vector<std::string> mDragged;
    bool mStartDragSucceeds = true;
    // False plays a model that is still loading, for which the status text is "Searching".
    bool contentsReady() override { return mReady; }
    bool mReady = true;
};

// Counts how often the tree asks about a whole selection, and disables "open" for two or more rows.
class GroupedModel : public QDFolderViewGroupedItemModel
{
public:
    void groupFilterContextMenu(std::deque<QDFolderViewItem*>& selected, QDMenuGL& menu) override
    {
        // One entry per call, so the length tells how often the tree asked and each value how many
        // rows were selected.
        mSizes.push_back(selected.size());
        if (selected.size() > 1)
        {
            menu.setItemEnabled("open", false);
        }
    }
    std::vector<std::size_t> mSizes;
};

// A stand-in for the inventory's functor: selects the first passing item and opens its way.
class SelectFirstPassing : public QDFolderViewFunctor
{
public:
    // The counter goes up on construction, not per row, and the reference is not kept. It
    // therefore tells how many times a factory was asked for a functor.
    explicit SelectFirstPassing(int& applied) { ++applied; }
    void doFolder(QDFolderViewFolder*) override {}
    void doItem(QDFolderViewItem* item) override
    {
        // Folders are ignored, so the first passing plain item wins; mDone keeps later ones from
        // replacing it.
        if (!mDone && item->passedFilter())
        {
            item->getRoot()->setSelection(item, false, false);
            if (item->getParentFolder())
            {
                // The folders above are opened too, otherwise the selected row would stay hidden
                // inside a closed one.
                item->getParentFolder()->setOpenArrangeRecursively(true, QDFolderViewFolder::RECURSE_UP);
            }
            mDone = true;
        }
    }
    bool mDone = false;
};

// Changes nothing in the tree; as with the functor above, its construction is what gets counted.
class CountApplied : public QDFolderViewFunctor
{
public:
    explicit CountApplied(int& applied) { ++applied; }
    void doFolder(QDFolderViewFolder*) override {}
    void doItem(QDFolderViewItem*) override {}
};

// Records the selections the tree reports.
struct SelectLog
{
    // Both vectors grow together in the select callback, so the same index in each belongs to one
    // report.
    std::vector<std::vector<std::string>> mSelections;
    std::vector<bool> mUserActions;
};

// Fixture with one panel, one tree and one model. A test calls buildTree() or buildGeneratedTree()
// before the row helpers, because they all work on mTree. Views are created with new and handed to
// their parent view; the fixture keeps plain pointers to them and does not delete them itself.
class FolderViewTest : public qdtest::UIFixture
{
protected:
    static constexpr std::int32_t ITEM_HEIGHT = 20;
    static constexpr std::int32_t TREE_SIZE = 240;

    void SetUp() override
    {
        UIFixture::SetUp();
        qdtest::UIRoot::ensure();
        qdtest::readyHeadlessKeyboard();

        QDPanel::Params panel_params;
        panel_params.name = "inventory_panel";
        panel_params.rect = QDRectBase<int>(0, HEIGHT, WIDTH, 0);
        mPanel = new QDPanel(panel_params);
        root()->addChild(mPanel);
    }

    void TearDown() override
    {
        // Mouse capture, keyboard focus and pressed keys are global, so they are released before
        // the base class tears down and the next test starts.
        gFocusMgr.setMouseCapture(nullptr);
        gFocusMgr.setKeyboardFocus(nullptr);
        gKeyboard->resetKeys();
        // Drops the fixture's references only; a row that still exists keeps its model item
        // through its own.
        mItems.clear();
        QDMenuGL::sMenuContainer = nullptr;
        // The functor factories can hold references to local variables of the finished test, so
        // they have to go before another tree calls them.
        QDFolderView::sMakeSelectFirstFilteredItem = nullptr;
        QDFolderView::sMakeOpenFilteredFolders = nullptr;
        QDFolderView::sAutoOpenTime = 1.0f;
        TreeItem::sBatchLog.clear();
        UIFixture::TearDown();
    }

    // Fixed sizes that the arithmetic in the tests relies on: rows 20 high, 8 of indentation per
    // level, arrow 12, icon 16, icon pad 2, text pad 1. The rectangle is given as left, top,
    // right, bottom. mTree is read here, so the tree has to exist already.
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

    // Keeps a counted reference in mItems, so the returned plain pointer stays good until
    // TearDown() even if the row goes away first.
    TreeItem* modelItem(const std::string& name, bool renameable = true)
    {
        // Rows share the model items through counted pointers.
        mItems.emplace_back(new TreeItem(mModel, name, renameable));
        return mItems.back().get();
    }

    // Builds a root inside a scroll container (or on its own) over the panel.
    void buildTree(bool with_container = true, bool multiselect = true, bool use_ellipses = false)
    {
        // mMenuFile, mSuppressFolderMenu and mUseLabelSuffix are read here and nowhere later, so a
        // test sets them before it builds the tree.
        QDFolderView::Params p;
        p.name = "tree";
        p.parent_panel = mPanel;
        p.view_model = &mModel;
        p.listener = modelItem("root");
        p.options_menu = mMenuFile;
        p.suppress_folder_menu = mSuppressFolderMenu;
        p.use_label_suffix = mUseLabelSuffix;
        p.grouped_item_model = &mGrouped;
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
            // The tree is placed in the container and is also told about it, since the size of the
            // content window decides how large the root makes itself.
            mTree->setScrollContainer(mContainer);
        }
        else
        {
            mPanel->addChild(mTree);
        }
        mTree->setSelectCallback(
            [this](const QDFolderView::selected_items_t& items, bool user)
            {
                // Stores names, not row pointers, so the log can still be read after rows have
                // been removed.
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
        // Marks the children as loaded. The folder then counts as complete, which is why one
        // without rows draws no arrow.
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
        // Sixty frames of 1/60 second make one simulated second, independent of real time. The
        // clock has to move before updateFrameTime() takes it over, and both before the update
        // that uses the frame time. settle(1) runs exactly one update, which tests use to catch a
        // pass half done or to get a single report.
        for (int i = 0; i < frames; ++i)
        {
            mClock.advance(1.0 / 60.0);
            QDFrameTimer::updateFrameTime();
            mTree->update();
        }
    }

    // Looks only at the folders directly below the root, so nested ones are not found; an unknown
    // name gives null.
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
        // The list getters are not const, hence the cast; nothing is changed. Folders come first,
        // then items, whether or not the rows are shown.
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
            // The walk can end in null or in the row itself. Without the comparison, the second
            // case would repeat the last row for ever.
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
        // Measured down from the top edge, since an open folder's rectangle includes its rows: at
        // 100 high the title is clicked at y 90, not at 50. The default of 60 pixels in lies
        // beyond the arrow, which ends at 16 on the first level.
        row->localPointToScreen(local_x, row->getRect().getHeight() - ITEM_HEIGHT / 2, &x, &y);
        mouseDown(x, y, mask);
        mouseUp(x, y, mask);
    }

    std::vector<std::string> selectedNames()
    {
        // Keeps the order of the tree's selection, which tests compare along with the names; the
        // current row is the last one.
        std::vector<std::string> out;
        for (QDFolderViewItem* item : mTree->getSelectedItems())
        {
            out.push_back(item->getName());
        }
        return out;
    }

    // The cast is unchecked. It holds because the rows built in these tests, the root included,
    // get their model from modelItem().
    TreeItem* model(QDFolderViewItem* row) { return static_cast<TreeItem*>(row->getViewModelItem()); }

    // A point in the tree's coordinates, local_x into the row and halfway down its title line.
    QDCoordGL inTree(QDFolderViewItem* row, std::int32_t local_x = 60)
    {
        std::int32_t x = 0;
        std::int32_t y = 0;
        row->localPointToOtherView(local_x, row->getRect().getHeight() - ITEM_HEIGHT / 2, &x, &y, mTree);
        return QDCoordGL(x, y);
    }

    // Drags over (or drops on) a row; answers the acceptance and fills the tool tip.
    std::int32_t dragOver(QDFolderViewItem* row, bool drop, std::string* tooltip = nullptr)
    {
        const QDCoordGL at = inTree(row);
        std::int32_t accept = 0;
        std::string message;
        // The event is expected to be handled whether or not the row accepts; the answer is in
        // accept. The message is local, so a call without a tooltip pointer still has a place for
        // the text.
        EXPECT_TRUE(mTree->handleDragAndDrop(at.mX, at.mY, 0, drop, 1, nullptr, &accept, message));
        if (tooltip)
        {
            *tooltip = message;
        }
        return accept;
    }

    // Frames passing on the test clock, without the tree's update.
    void wait(float seconds)
    {
        mClock.advance(seconds);
        QDFrameTimer::updateFrameTime();
    }

    // A menu holder over the root and a context-menu file with three entries.
    void useContextMenu()
    {
        // Has to run before the tree is built, because that is when mMenuFile is read.
        mHolder = qdtest::addMenuHolder(root());
        mMenuFile = std::string(std::getenv("HOME")) + "/menu_tree_test.xml";
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the tree loads it.
        std::ofstream(mMenuFile) << "<menu name=\"tree_menu\" visible=\"false\">"
                                    "<menu_item_call name=\"open\" label=\"Open\"/>"
                                    "<menu_item_call name=\"delete\" label=\"Delete\"/>"
                                    "<menu_item_call name=\"--no options--\" label=\"-- No Options --\"/>"
                                    "</menu>";
    }

    std::vector<std::string> shownEntries(QDMenuGL* menu)
    {
        std::vector<std::string> out;
        for (QDMenuItemGL* entry : menu->getItems())
        {
            // Hidden entries are left out and disabled ones get a suffix, so one comparison checks
            // both states.
            if (entry->getVisible())
            {
                out.push_back(entry->getName() + (entry->getEnabled() ? "" : " (disabled)"));
            }
        }
        return out;
    }

    bool rightClick(QDFolderViewItem* row)
    {
        // Goes straight to the tree in its own coordinates and passes back whether the press was
        // handled.
        const QDCoordGL at = inTree(row);
        return mTree->handleRightMouseDown(at.mX, at.mY, 0);
    }

    qdtest::TestClock mClock;
    QDMenuHolderGL* mHolder = nullptr;
    std::string mMenuFile;
    bool mSuppressFolderMenu = false;
    bool mUseLabelSuffix = false;
    // The tree is given the addresses of this and of mModel, not copies, so both have to stay in
    // place for as long as it lives.
    GroupedModel mGrouped;
    TreeModel mModel;
    // Declared after mModel and therefore destroyed before it, since each item was built with a
    // reference to the model.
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
    // Three closed rows take only 60 pixels, so the root is stretched to the window it scrolls in.
    EXPECT_EQ(mTree->getRect().getHeight(), mContainer->getContentWindowRect().getHeight())
        << "the content window is taller than three rows";
    // Arrow 12, icon 16, icon pad 2 and text pad 1 give 31 before any text or indentation.
    EXPECT_GE(mTree->getMinWidth(), 12 + 16 + 2 + 1);

    QDFolderViewFolder* b = folderNamed("Folder B");
    b->setOpen(true);
    EXPECT_EQ(dynamic_cast<TreeItem*>(b->getViewModelItem())->mOpened, 1);
    EXPECT_TRUE(b->isFolderComplete());
    // The opening grows over frames towards the target height.
    settle(1);
    // Title and four items: 5 rows of 20 make 100. The target is known after one frame, while the
    // current height gets there later.
    EXPECT_EQ(b->getTargetHeight(), 5.f * ITEM_HEIGHT);
    settle();
    EXPECT_FLOAT_EQ(b->getCurHeight(), 5.f * ITEM_HEIGHT);
    EXPECT_EQ(names(b), (Names{"B item 0", "B item 1", "B item 2", "B item 3"}));
    EXPECT_EQ(shownRows(),
              (Names{"Folder A", "Folder B", "B item 0", "B item 1", "B item 2", "B item 3", "Folder C"}));

    // Rows sit one under the other below the title of their folder.
    QDFolderViewItem* first = b->getItemsList().front();
    // y grows upwards, so the first item begins one title height below the folder's top: 100 - 20
    // = 80.
    EXPECT_EQ(first->getRect().mTop, b->getRect().getHeight() - ITEM_HEIGHT);
    // Each level adds its rows' 8 pixels; the root's block takes 4 back.
    EXPECT_EQ(b->getIndentation(), 4);
    // Worked out, the folder has 8 - 4 = 4 and its item 4 + 8 = 12.
    EXPECT_EQ(first->getIndentation(), 12);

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
    // Twelve items have to be checked at three a pass, so at least four passes are needed and a
    // single frame cannot finish.
    filter.mItemsPerPass = 3;
    filter.setText("item 2");
    // Three checks a frame: the pass takes several frames and the status text says so meanwhile.
    settle(1);
    EXPECT_TRUE(filter.isModified());
    EXPECT_EQ(mModel.getStatusText(false), QDTrans::getString("Searching"));
    settle();
    EXPECT_FALSE(filter.isModified());
    // Folder B is closed but still shown: its item 2 passed, and a folder shows for the sake of
    // what is inside.
    EXPECT_EQ(shownRows(), (Names{"Folder A", "A item 2", "Folder B", "Folder C", "C item 2"}));
    // The last item is "A item 3", which does not contain the text, so it has no match offset. The
    // first, "A item 0", stays in the list and is only made invisible.
    EXPECT_EQ(folderNamed("Folder A")->getItemsList().back()->getViewModelItem()->getFilterStringOffset(),
              std::string::npos);
    EXPECT_EQ(folderNamed("Folder A")->getItemsList().front()->getVisible(), false);

    // Nothing matches: the status text covers the root with the empty-lookup message.
    filter.setText("nothing at all");
    // The new text does not contain "item 2", so the filter restarts instead of narrowing the
    // earlier result.
    settle();
    EXPECT_TRUE(shownRows().empty());
    // The status box is checked after a draw, here and below, because drawing brings it up to
    // date.
    mTree->draw();
    EXPECT_TRUE(mTree->getStatusTextBox()->getVisible());
    EXPECT_EQ(mTree->getStatusTextBox()->getText(), "No matches");
    EXPECT_EQ(mTree->getStatusTextBox()->getRect().getHeight(), mTree->getRect().getHeight());

    // Still loading: "Searching" whatever the filter says.
    mModel.mReady = false;
    EXPECT_EQ(mModel.getStatusText(true), QDTrans::getString("Searching"));
    mModel.mReady = true;

    // Lifts the limit, so clearing the filter needs no more than one pass.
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
    // The text is the one getEmptyLookupMessage() gives for an empty folder, not the no-match
    // text: there are no rows at all.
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
    // Each case gives the panel's visibility, both settings and the expected budget. The first
    // setting counts while the panel is shown, the second while it is hidden, and the result is
    // held within 1 to 100: 0 gives 1, 500 and 250 give 100, -3 gives 1.
    for (const Case& c : {Case{true, 10, 1, 10}, Case{true, 0, 1, 1}, Case{true, 500, 1, 100},
                          Case{false, 10, 1, 1}, Case{false, 10, 250, 100}, Case{false, 10, -3, 1}})
    {
        config.setS32("FilterItemsMaxTimePerFrameVisible", c.visible_setting);
        config.setS32("FilterItemsMaxTimePerFrameUnvisible", c.hidden_setting);
        mPanel->setVisible(c.panel_visible);
        EXPECT_EQ(mTree->filterBudgetMs(), c.budget) << c.visible_setting << " " << c.hidden_setting;
        // The same budget has to reach the filter, where resetTime() records it.
        mTree->filter(mModel.getFilter());
        EXPECT_EQ(mModel.getFilter().mBudgets.back(), c.budget);
    }
    // The settings belong to the UI root and not to this fixture, so ordinary values are set again
    // for whatever runs next.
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
    // The lists are sorted, so the front is "A item 0" and the one after it "A item 1".
    QDFolderViewItem* a0 = a->getItemsList().front();
    QDFolderViewItem* a1 = *std::next(a->getItemsList().begin());

    // The root itself is refused, yet a select signal is owed.
    EXPECT_FALSE(mTree->setSelection(mTree, false, false));
    EXPECT_EQ(mTree->getSignalSelectCallback(), 1);

    EXPECT_TRUE(mTree->setSelection(a0, false, false));
    EXPECT_TRUE(mTree->changeSelection(a1, true));
    EXPECT_TRUE(mTree->changeSelection(b, true));
    EXPECT_EQ(selectedNames(), (Names{"A item 0", "A item 1", "Folder B"}));
    // The row added last is the current one and carries the highlight; the rows before it are
    // selected without it.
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
    // Several changes since the last update, the refused one included, come out as one report with
    // the final selection.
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
    // Puts a row next to the selected folder that contains it. The list can hold such a pair until
    // sanitizeSelection() drops the inner row.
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
    // Without multiple selection, adding a row first empties the list, so "one" is out although
    // nothing deselected it by name.
    EXPECT_TRUE(mTree->changeSelection(two, true));
    EXPECT_EQ(selectedNames(), (Names{"two"}));
    EXPECT_FALSE(one->isSelected());
    // No other row takes over; the selection is left empty.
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
    // Picks by position in the sorted list, so row(a, 1) is "A item 1".
    auto row = [](QDFolderViewFolder* folder, int index)
    { return *std::next(folder->getItemsList().begin(), index); };

    click(row(a, 1));
    EXPECT_EQ(selectedNames(), (Names{"A item 1"}));
    click(row(b, 0), MASK_CTL);
    EXPECT_EQ(selectedNames(), (Names{"A item 1", "B item 0"}));
    // A control click on a selected row takes it out on release.
    click(row(b, 0), MASK_CTL);
    EXPECT_EQ(selectedNames(), (Names{"A item 1"}));

    // Shift extends across folders: the rows after the origin in its folder, the rows before the
    // new row in its folder (not the folder row itself, which would hold them), the new row last.
    click(row(b, 1), MASK_SHIFT);
    // The origin is "A item 1" and the new row "B item 1". Items 3 and 2 come from the origin's
    // folder, "B item 0" from the new one. The order is part of the check, with the clicked row at
    // the end.
    EXPECT_EQ(selectedNames(), (Names{"A item 1", "B item 0", "A item 3", "A item 2", "B item 1"}));
    // Shift on a selected row back in the origin's folder gives up the rows after it in the range.
    click(row(a, 3), MASK_SHIFT);
    // "B item 0" has left, while "B item 1", the old end of the range, is still selected.
    EXPECT_EQ(selectedNames(), (Names{"A item 1", "A item 3", "A item 2", "B item 1"}));

    // Within one folder, a shift-click on a selected row between the ends shrinks the range to it.
    click(row(a, 0));
    click(row(a, 3), MASK_SHIFT);
    // The rows between are gathered from the far end back, 2 before 1, with the origin first and
    // the clicked row last.
    EXPECT_EQ(selectedNames(), (Names{"A item 0", "A item 2", "A item 1", "A item 3"}));
    click(row(a, 1), MASK_SHIFT);
    EXPECT_EQ(selectedNames(), (Names{"A item 0", "A item 1"}));
    // Selects all four rows again for the press that follows.
    click(row(a, 3), MASK_SHIFT);

    // A press on a selected row changes nothing until release; releasing outside keeps it.
    std::int32_t x = 0;
    std::int32_t y = 0;
    row(a, 2)->localPointToScreen(60, ITEM_HEIGHT / 2, &x, &y);
    mouseDown(x, y);
    EXPECT_EQ(selectedNames().size(), 4u);
    // 500 pixels to the right is outside the 240-pixel tree, so the release does not count as a
    // click on the row.
    mouseUp(x + 500, y);
    EXPECT_EQ(selectedNames().size(), 4u);

    // A press on a folder's arrow only toggles it.
    click(b, 0, 4 + 4);
    // The press was 8 pixels in: 4 of indentation and 4 more, inside the 12-pixel arrow.
    EXPECT_FALSE(b->isOpen());
    EXPECT_EQ(selectedNames().size(), 4u);
    // A double click elsewhere on a closed folder selects and opens it.
    std::int32_t bx = 0;
    std::int32_t by = 0;
    // The folder was just closed and no frame has run since, so its height may not have settled;
    // measuring from the top hits the title either way. 80 pixels in is well past the arrow.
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
    // Each step starts from the selection the one before left. Shift with Down extends from item 1
    // to item 2, Shift with Up gives item 2 back, and Left on an item goes to the folder that
    // holds it.
    for (const Step& step :
         {Step{KEY_DOWN, 0, {"A item 0"}}, Step{KEY_DOWN, 0, {"A item 1"}},
          Step{KEY_DOWN, MASK_SHIFT, {"A item 1", "A item 2"}}, Step{KEY_UP, MASK_SHIFT, {"A item 1"}},
          Step{KEY_UP, 0, {"A item 0"}}, Step{KEY_LEFT, 0, {"Folder A"}}, Step{KEY_DOWN, 0, {"A item 0"}}})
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
    // The result of this first press is left unchecked; only the second has to come back
    // unhandled, with the selection still on the last row.
    mTree->handleKeyHere(KEY_DOWN, 0);
    EXPECT_FALSE(mTree->handleKeyHere(KEY_DOWN, 0));
    EXPECT_EQ(selectedNames(), (Names{"Folder C"}));

    // Type-ahead finds rows by the start of their names, ignoring case, and wraps.
    mPanel->setFocus(true);
    // The characters add up to one search string, which differs from the row's name "A item 3"
    // only in case.
    for (char c : std::string("a ITEM 3"))
    {
        EXPECT_TRUE(mTree->handleUnicodeCharHere(static_cast<std::uint32_t>(c)));
    }
    EXPECT_EQ(selectedNames(), (Names{"A item 3"}));
    // Code 7 is a control character, not text to search for, so it is not handled.
    EXPECT_FALSE(mTree->handleUnicodeCharHere(7));
    EXPECT_TRUE(mTree->search(nullptr, "folder b", false));
    EXPECT_EQ(selectedNames(), (Names{"Folder B"}));
    EXPECT_FALSE(mTree->search(nullptr, "zzz", false));
    // A navigation key ends the type-ahead, so the next character would begin a new string.
    EXPECT_TRUE(mTree->handleKeyHere(KEY_HOME, 0));
    EXPECT_TRUE(mTree->getSearchString().empty());
}

TEST_F(FolderViewTest, RenameEditsTheSingleSelectedItem)
{
    buildGeneratedTree();
    QDFolderViewFolder* a = folderNamed("Folder A");
    a->setOpen(true);
    // The name starts with Z so that it sorts last and "A item 0" stays at the front.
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
    // Starts the rename from the keyboard, with the key code after F1, now that one renameable row
    // is selected.
    EXPECT_TRUE(mTree->handleKeyHere(KEY_F1 + 1, 0));
    QDLineEditor* editor = mTree->getRenamer();
    ASSERT_EQ(mTree->getRenameItem(), a0);
    EXPECT_TRUE(editor->getVisible());
    EXPECT_EQ(editor->getText(), "A item 0");
    EXPECT_GE(editor->getRect().getWidth(), 80);
    // One pixel less than the 20-pixel row.
    EXPECT_EQ(editor->getRect().getHeight(), ITEM_HEIGHT - 1);

    // The editor keeps names short and refuses the pipe character.
    editor->setText("renamed|" + std::string(100, 'x'));
    // The text given is 8 + 100 = 108 characters. It is taken but cut to at most 63, so some of
    // the x's have to remain.
    EXPECT_NE(editor->getText().find('x'), std::string::npos);
    EXPECT_LE(editor->getText().size(), 63u);
    editor->setText("Renamed item");
    // Return ends the edit, and the text reaches the model through renameItem().
    EXPECT_TRUE(mTree->handleKeyHere(KEY_RETURN, 0));
    EXPECT_EQ(a0->getName(), "Renamed item");

    // Renaming to nothing is refused by the row.
    EXPECT_FALSE(a0->rename(""));
    // TreeItem would accept the empty name, so an unchanged name shows that the model was not
    // asked.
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
    // The requested 999 by 999 is ignored. The width is the tree's own minimum, and two rows of 20
    // give the height 40.
    EXPECT_EQ(mTree->getRect().getWidth(), mTree->getMinWidth());
    EXPECT_EQ(mTree->getRect().getHeight(), 2 * ITEM_HEIGHT);
    // With no container to scroll in, the visible rectangle is empty.
    EXPECT_EQ(mTree->getVisibleRect().getWidth(), 0);
}

TEST_F(FolderViewTest, EllipsesKeepTheRootInsideTheContentWindow)
{
    buildTree(true, true, true);
    addItem(mTree, std::string(200, 'w'));
    settle();
    EXPECT_GT(mTree->getMinWidth(), 0);
    // The 200-character label would need more than the window offers. With ellipses the root keeps
    // to the window's width and the label gives way.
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
    // The front row was "a". As "z" it belongs at the end, yet frames alone leave it in first
    // place.
    settle();
    EXPECT_EQ(names(mTree).front(), "z");
    // The request marks the present order as out of date, and arrangeAll() has the folders laid
    // out again; together they move the rows to b, b, z.
    mModel.requestSortAll();
    mTree->arrangeAll();
    settle();
    EXPECT_EQ(names(mTree), (Names{"b", "b", "z"}));
}

TEST_F(FolderViewTest, DeletingAllChildrenLeavesAnEmptyUsableRoot)
{
    buildGeneratedTree();
    // A row is selected first, so the deletion also has to empty the selection and not leave a
    // pointer to a deleted row.
    mTree->setSelection(folderNamed("Folder A"), false, false);
    mTree->deleteAllChildren();
    EXPECT_TRUE(mTree->getSelectedItems().empty());
    EXPECT_TRUE(mTree->getFoldersList().empty());
    // The rename editor goes with the other children. Renaming and drawing, both called below,
    // have to cope with a null renamer.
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
    // Read when the tree is built, so it is set first.
    mUseLabelSuffix = true;
    buildGeneratedTree();
    for (const char* name : {"Folder A", "Folder B", "Folder C"})
    {
        QDFolderViewFolder* folder = folderNamed(name);
        model(folder)->mIcon = QDRender2D::getUIImage("Checkbox_Off");
        // The icon set on the model shows only after the row has fetched it again.
        folder->refresh();
        for (QDFolderViewItem* item : folder->getItemsList())
        {
            model(item)->mIcon = QDRender2D::getUIImage("Checkbox_On");
            item->refresh();
        }
    }
    QDFolderViewFolder* b = folderNamed("Folder B");
    QDFolderViewItem* worn = b->getItemsList().back();
    model(worn)->mSuffix = " (worn)";
    worn->refresh();
    b->setOpen(true);
    settle();
    mTree->setSelection(b->getItemsList().front(), false, true);
    mModel.getFilter().setText("item");
    settle();
    // The open arrow turns as it is drawn, frame after frame.
    for (int i = 0; i < 30; ++i)
    {
        wait(1.f / 60.f);
        drawOneFrame();
    }
    EXPECT_FALSE(savePicture("folder_view").empty());
}

// Turns a colour with parts from 0 to 1 into the packed form of a read pixel. Parts outside that
// range are held to it, then scaled and rounded: 0.5 gives 127.5 and so 128. Alpha is set to 255,
// as the drawing test does with the pixels it reads.
std::uint32_t asPixel(const QDColor4& c)
{
    auto byte = [](float v)
    { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); };
    return qdtest::rgba(byte(c.mV[0]), byte(c.mV[1]), byte(c.mV[2]), 255);
}

TEST_F(FolderViewTest, RowsDrawTheirArrowIconAndFilterMatchBox)
{
    if (!glReady())
    {
        GTEST_SKIP() << "no GL";
    }
    buildGeneratedTree();
    // Something to compare with: the children count as loaded, and there are none.
    QDFolderViewFolder* empty = addFolder(mTree, "Folder D");
    QDFolderViewFolder* a = folderNamed("Folder A");
    a->setOpen(true);
    settle();
    QDFolderViewItem* item1 = a->getItemsList().front()->getNextOpenNode();
    ASSERT_EQ(item1->getName(), "A item 1");
    model(item1)->mIcon = QDRender2D::getUIImage("Checkbox_On");
    ASSERT_TRUE(model(item1)->mIcon.notNull());
    item1->refresh();
    drawOneFrame();

    // rowParams() does not set this one, so it comes from the class defaults and has to enter the
    // vertical positions below.
    const std::int32_t top_pad =
        QDUICtrlFactory::getInstance()->getDefaultParams<QDFolderViewItem::Params>().item_top_pad;
    auto screen = [](QDView* view, std::int32_t x, std::int32_t y)
    {
        std::int32_t sx = 0;
        std::int32_t sy = 0;
        view->localPointToScreen(x, y, &sx, &sy);
        return std::pair<int, int>(sx, sy);
    };
    // Colours without the framebuffer's alpha, which blending leaves as it likes.
    auto rgb = [this](std::pair<int, int> at) { return pixel(at.first, at.second) | 0xffu; };
    // The arrow: a point well inside the triangle of its square, tinted with the arrow colour; a
    // complete empty folder has none.
    auto arrow_centre = [&](QDFolderViewFolder* folder)
    {
        const std::int32_t h = folder->getRect().getHeight();
        // The arrow's square is 12 high and its top lies 1 + top_pad below the row's, so adding 6
        // to its bottom gives the middle. 3 pixels in from the indentation is inside the triangle.
        // For the open folder, 100 high, the point is x 7, y 93 - top_pad.
        return screen(folder, folder->getIndentation() + 3, h - 12 - 1 - top_pad + 6);
    };
    const QDColor4 arrow_colour =
        QDUIColorTable::getInstance()->getColor("MenuItemEnabledColor", QDColor4(1.f, 1.f, 1.f, 1.f)).get();
    EXPECT_TRUE(qdtest::nearColor(rgb(arrow_centre(a)), asPixel(arrow_colour), 12))
        << std::hex << rgb(arrow_centre(a));
    // Compared with a point near the right end of the same row, where there is only background.
    EXPECT_EQ(rgb(arrow_centre(empty)),
              rgb(screen(empty, empty->getRect().getWidth() - 20, empty->getRect().getHeight() - 10)))
        << "no arrow over an empty folder";

    // The icon sits after the arrow and the text pad, at its own size.
    auto icon_centre = [&](QDFolderViewItem* row)
    {
        // Indentation, arrow 12, text pad 1 and half of the 16-pixel icon: for an item indented by
        // 12 that is x 33. Vertically the icon's bottom is at 20 - 16 - top_pad + 1, and 8 more
        // reaches its middle.
        return screen(row, row->getIndentation() + 12 + 1 + 8,
                      row->getRect().getHeight() - 16 - top_pad + 1 + 8);
    };
    // The front item has no icon, so the same spot there shows what a row looks like without one.
    EXPECT_NE(rgb(icon_centre(item1)), rgb(icon_centre(a->getItemsList().front())));

    // A filter match gets a box behind the matched characters.
    mModel.getFilter().setText("item 1");
    settle();
    drawOneFrame();
    const QDFontGL* font = QDFolderViewItem::getLabelFontForStyle(0);
    // "item 1" starts at character 2 of "A item 1" and is 6 long. The first width measures the two
    // characters before it, the second the match itself.
    const float start = static_cast<float>(item1->getLabelXPos()) + font->getWidthF32("A item 1", 0, 2);
    const float width = font->getWidthF32("A item 1", 2, 6);
    const std::int32_t box_bottom = item1->getRect().getHeight() - font->getLineHeight() - 3 - top_pad;
    // Aims at the middle of the match across and one pixel above the bottom of the box, where the
    // box's own colour shows.
    const auto box_point = screen(
        item1, static_cast<std::int32_t>(std::floor(start + 0.5f)) - 2 + static_cast<std::int32_t>(width / 2),
        box_bottom + 1);
    const QDColor4 box_colour =
        QDUIColorTable::getInstance()->getColor("FilterBackgroundColor", QDColor4(1.f, 1.f, 1.f, 1.f)).get();
    EXPECT_TRUE(qdtest::nearColor(rgb(box_point), asPixel(box_colour), 3)) << std::hex << rgb(box_point);

    // The row under the mouse gets an outline; a drop target's outline lasts one frame.
    QDFolderViewItem* hovered = folderNamed("Folder B");
    // Folder B gets the hover and Folder A an accepted drag, while Folder C has neither and serves
    // as the plain row in the comparisons.
    hovered->handleHover(60, hovered->getRect().getHeight() - ITEM_HEIGHT / 2, MASK_NONE);
    model(a)->mAcceptDrop = true;
    dragOver(a, false);
    EXPECT_TRUE(a->isDragAndDropTarget());
    // The frame draws the outline and clears the mark, so a drag has to be repeated to keep it.
    drawOneFrame();
    EXPECT_FALSE(a->isDragAndDropTarget());
    // Outlines land on the first pixel column.
    auto left_edge = [&](QDFolderViewItem* row) { return screen(row, 0, row->getRect().getHeight() - 10); };
    EXPECT_NE(rgb(left_edge(hovered)), rgb(left_edge(folderNamed("Folder C"))));
    EXPECT_NE(rgb(left_edge(a)), rgb(left_edge(folderNamed("Folder C"))));

    // A match the model places beyond the shown label draws no box and reads nothing past the text.
    CountingFilter& filter = mModel.getFilter();
    // Offset 40 is far behind the end of the 8-character label. The current generation is given so
    // that the result counts as up to date and is not simply passed over.
    model(item1)->setPassedFilter(true, filter.getCurrentGeneration(), 40, 6);
    drawOneFrame();
    EXPECT_FALSE(qdtest::nearColor(rgb(box_point), asPixel(box_colour), 3));
}

TEST_F(FolderViewTest, RefreshTakesIconsStyleAndSuffixAndCutRowsFade)
{
    mUseLabelSuffix = true;
    buildGeneratedTree();
    QDFolderViewFolder* b = folderNamed("Folder B");
    model(b)->mSuffix = " (worn)";
    model(b)->mStyle = QDFontGL::BOLD;
    model(b)->mIcon = QDRender2D::getUIImage("Checkbox_Off");
    b->refresh();
    EXPECT_EQ(b->getLabelSuffix(), " (worn)");
    EXPECT_EQ(b->getLabelStyle(), QDFontGL::BOLD);
    EXPECT_EQ(b->getIcon(), model(b)->mIcon.get());
    // The label width counts the suffix in the normal font.
    const std::int32_t before = mTree->getMinWidth();
    // The width above was taken with the short suffix. These 40 letters have to widen the tree
    // once the suffix is read again and the rows are arranged.
    model(b)->mSuffix = std::string(40, 'w');
    b->refreshSuffix();
    mTree->arrangeAll();
    settle(1);
    EXPECT_GT(mTree->getMinWidth(), before);

    b->setOpen(true);
    settle();
    QDFolderViewItem* inside = b->getItemsList().front();
    QDFolderViewFolder* a = folderNamed("Folder A");
    EXPECT_FALSE(inside->isFadeItem());
    mTree->setSelection(b, false, false);
    mTree->cut();
    EXPECT_EQ(model(b)->mCut, 1);
    EXPECT_TRUE(b->isFadeItem());
    // This row's own model is not cut; the fade comes from the folder above it.
    EXPECT_TRUE(inside->isFadeItem()) << "rows below a cut folder fade";
    EXPECT_FALSE(a->isFadeItem());
    // The state is recomputed only when the clipboard changes.
    model(b)->mIsCut = false;
    // The model says uncut, but the clipboard has not changed since the last answer, so the row
    // still fades. reset() changes the clipboard, and both rows are then judged anew.
    EXPECT_TRUE(b->isFadeItem());
    QDClipboard::getInstance()->reset();
    EXPECT_FALSE(b->isFadeItem());
    EXPECT_FALSE(inside->isFadeItem());
}

TEST_F(FolderViewTest, ArrowFollowsTheOpenStateOrTheAutoOpenCountdown)
{
    buildGeneratedTree();
    QDFolderViewFolder* a = folderNamed("Folder A");
    a->setAutoOpenCountdown(0.5f);
    a->updateLabelRotation();
    // A countdown at 0.5 turns the arrow half of its 90 degrees, 0.5 * -90 = -45, in a single
    // call.
    EXPECT_FLOAT_EQ(a->getArrowAngle(), -45.f);
    a->setAutoOpenCountdown(0.f);
    a->setOpen(true);
    for (int i = 0; i < 60; ++i)
    {
        wait(1.f / 60.f);
        a->updateLabelRotation();
    }
    // The turn closes in on -90 without having to hit it exactly, hence the tolerance after one
    // second.
    EXPECT_NEAR(a->getArrowAngle(), -90.f, 0.5f);
    a->setOpen(false);
    // 0.025 seconds is one half-life of the turn, so of the 90 degrees back to 0 there are 45
    // left.
    wait(0.025f);
    a->updateLabelRotation();
    EXPECT_NEAR(a->getArrowAngle(), -45.f, 0.5f) << "half the way back after one half-life";
}

TEST_F(FolderViewTest, DragAndDropBetweenFoldersAcceptsAndRefuses)
{
    buildGeneratedTree();
    QDFolderViewFolder* a = folderNamed("Folder A");
    QDFolderViewFolder* b = folderNamed("Folder B");
    a->setOpen(true);
    b->setOpen(true);
    settle();
    // Only the folder accepts; its items keep the default and refuse.
    model(b)->mAcceptDrop = true;
    QDFolderViewItem* b_item = b->getItemsList().front();
    QDFolderViewItem* a_item = a->getItemsList().front();

    // A row that refuses hands the drop to its folder, which may read the row it is over.
    EXPECT_EQ(dragOver(b_item, false), QDFolderViewItem::ACCEPT_YES_MULTI);
    // Asked on its own account, the row sees no dragged-over item. The folder sees it while the
    // drop is handed over, and it is gone again when the call is done.
    EXPECT_EQ(model(b_item)->mDragLog, (Names{"drag"}));
    EXPECT_EQ(model(b)->mDragLog, (Names{"drag over B item 0"}));
    EXPECT_TRUE(b->isDragAndDropTarget());
    EXPECT_EQ(mTree->getDraggingOverItem(), nullptr);
    EXPECT_EQ(dragOver(b, true), QDFolderViewItem::ACCEPT_YES_MULTI);
    EXPECT_EQ(model(b)->mDragLog.back(), "drop");

    std::string tooltip;
    EXPECT_EQ(dragOver(a_item, true, &tooltip), QDFolderViewItem::ACCEPT_NO);
    // Both the item and its folder refuse; the text that remains is the folder's.
    EXPECT_EQ(tooltip, "refused by Folder A");
    EXPECT_FALSE(a->isDragAndDropTarget());

    // A row that accepts takes the drop itself.
    model(a_item)->mAcceptDrop = true;
    // Cleared so that a new entry would show that the folder was asked after all.
    model(a)->mDragLog.clear();
    EXPECT_EQ(dragOver(a_item, true), QDFolderViewItem::ACCEPT_YES_MULTI);
    EXPECT_TRUE(model(a)->mDragLog.empty());

    // Below every row the tree itself is the folder that receives the drop.
    TreeItem* root_model = model(mTree);
    root_model->mAcceptDrop = true;
    std::int32_t accept = 0;
    std::string message;
    // The rows take 11 * 20 = 220 pixels: three folders and the eight items of the two open ones.
    // The root is stretched beyond that, so 2 pixels above its bottom there is no row.
    EXPECT_TRUE(mTree->handleDragAndDrop(5, 2, 0, true, 1, nullptr, &accept, message));
    EXPECT_EQ(accept, QDFolderViewItem::ACCEPT_YES_MULTI);
    EXPECT_EQ(root_model->mDragLog, (Names{"drop"}));

    // A folder that allows no drop onto itself says so.
    QDFolderViewItem::Params p = rowParams("Outbox", modelItem("Outbox"));
    p.allow_drop = false;
    auto* outbox = new QDFolderViewFolder(p);
    outbox->postBuild();
    outbox->addToFolder(mTree);
    outbox->setChildrenInited(true);
    // The model would accept, so the refusal and its text come from the row's own allow_drop
    // setting.
    model(outbox)->mAcceptDrop = true;
    settle();
    EXPECT_EQ(dragOver(outbox, true, &tooltip), QDFolderViewItem::ACCEPT_NO);
    EXPECT_EQ(tooltip, QDTrans::getString("TooltipOutboxCannotDropOnRoot"));
}

TEST_F(FolderViewTest, PressingAndMovingASelectedRowStartsADrag)
{
    buildGeneratedTree();
    QDFolderViewFolder* a = folderNamed("Folder A");
    a->setOpen(true);
    settle();
    QDFolderViewItem* first = a->getItemsList().front();
    QDFolderViewItem* second = first->getNextOpenNode();
    mTree->setSelection(first, false, true);
    mTree->changeSelection(second, true);

    std::int32_t x = 0;
    std::int32_t y = 0;
    second->localPointToScreen(60, second->getRect().getHeight() - ITEM_HEIGHT / 2, &x, &y);
    // The pressed row is already selected, so the press keeps both rows selected for the drag.
    mouseDown(x, y);
    hover(x + 2, y);
    EXPECT_TRUE(mModel.mDragged.empty()) << "within the distance threshold";
    // Two pixels do not start the drag, ten do. The model is then handed both selected rows, not
    // just the one pressed.
    hover(x + 10, y);
    EXPECT_EQ(mModel.mDragged, (Names{"A item 0", "A item 1"}));
    EXPECT_TRUE(mTree->getShowSelectionContext());
    // Released outside the pressed row, the selection stays whole.
    mouseUp(x + 10, y - 3 * ITEM_HEIGHT);
    // The release was three rows further down, since y grows upwards; it ends the drag and is no
    // click on the pressed row.
    EXPECT_FALSE(mTree->getShowSelectionContext());
    EXPECT_EQ(selectedNames(), (Names{"A item 0", "A item 1"}));

    // Hovering without a press marks the row under the mouse.
    hover(x, y);
    EXPECT_EQ(mTree->getHoveredItem(), second);
    EXPECT_TRUE(second->isMouseOverTitle());
}

TEST_F(FolderViewTest, DragHoverOpensFoldersOnTheTestClock)
{
    buildGeneratedTree();
    QDFolderViewFolder* a = folderNamed("Folder A");
    QDFolderViewFolder* b = folderNamed("Folder B");
    model(a)->mAcceptDrop = true;
    model(b)->mAcceptDrop = true;

    // The first drag over the closed folder makes it the candidate and starts the wait of one
    // second.
    dragOver(a, false);
    EXPECT_EQ(mTree->getAutoOpenCandidate(), a);
    wait(0.5f);
    dragOver(a, false);
    // Half of the second has passed and the countdown stands at 0.5. The next 0.6 bring the total
    // to 1.1 seconds, past the limit, and the drag event that follows opens the folder.
    EXPECT_FLOAT_EQ(a->getAutoOpenCountdown(), 0.5f);
    EXPECT_FALSE(a->isOpen());
    wait(0.6f);
    dragOver(a, false);
    EXPECT_TRUE(a->isOpen());
    EXPECT_EQ(mTree->getAutoOpenItems().check(), a);

    // Hovering over a sibling resets the old countdown and, once it opens, closes the first.
    settle(1);
    dragOver(b, false);
    EXPECT_EQ(a->getAutoOpenCountdown(), 0.f);
    wait(1.1f);
    dragOver(b, false);
    EXPECT_TRUE(b->isOpen());
    EXPECT_FALSE(a->isOpen());
    // Folder A left the stack when it closed, so Folder B is alone on it.
    EXPECT_EQ(mTree->getAutoOpenItems().getDepth(), 1u);

    if (glReady())
    {
        // A frame with the drag still over the tree keeps them; the next closes them.
        drawOneFrame();
        drawOneFrame();
        EXPECT_FALSE(b->isOpen());
        EXPECT_EQ(mTree->getAutoOpenCandidate(), nullptr);
        EXPECT_EQ(mTree->getAutoOpenItems().getDepth(), 0u);
    }

    // Sixteen nested folders open; the seventeenth is refused.
    QDFolderViewFolder* parent = folderNamed("Folder C");
    std::vector<QDFolderViewFolder*> chain;
    for (int i = 0; i < 17; ++i)
    {
        // Each folder goes into the one before it, so opening one does not close those above it in
        // the tree.
        parent = addFolder(parent, "nested " + std::to_string(i));
        chain.push_back(parent);
    }
    // Opened directly and not through autoOpenItem(), so it takes none of the sixteen places.
    folderNamed("Folder C")->setOpen(true);
    for (QDFolderViewFolder* folder : chain)
    {
        mTree->autoOpenItem(folder);
    }
    EXPECT_EQ(mTree->getAutoOpenItems().getDepth(), QDFolderView::AUTO_OPEN_STACK_DEPTH);
    // Indexes start at 0: 15 is the sixteenth folder and the last that fits.
    EXPECT_TRUE(chain[15]->isOpen());
    EXPECT_FALSE(chain[16]->isOpen());
}

TEST_F(FolderViewTest, DepthStackDropsTheOldestEntryWhenFull)
{
    buildGeneratedTree();
    QDFolderViewFolder* a = folderNamed("Folder A");
    QDFolderViewFolder* b = folderNamed("Folder B");
    QDFolderViewFolder* c = folderNamed("Folder C");
    QDDepthStack<QDFolderViewFolder> stack;
    stack.setDepth(2);
    EXPECT_EQ(stack.check(), nullptr);
    stack.push(a);
    stack.push(b);
    // The third entry in a stack of two pushes out a, so popping gives c, then b, then null.
    stack.push(c);
    EXPECT_EQ(stack.getDepth(), 2u);
    EXPECT_EQ(stack.pop(), c);
    EXPECT_EQ(stack.pop(), b);
    EXPECT_EQ(stack.pop(), nullptr) << "the oldest entry was dropped";
    // The stack was just popped empty; this gives removeAllNodes() something to remove.
    stack.push(a);
    stack.removeAllNodes();
    EXPECT_TRUE(stack.empty());
    EXPECT_EQ(stack.getDepth(), 0u);
}

TEST_F(FolderViewTest, ContextMenuIsBuiltForTheSelection)
{
    useContextMenu();
    buildGeneratedTree();
    QDFolderViewFolder* a = folderNamed("Folder A");
    a->setOpen(true);
    settle();
    QDFolderViewItem* first = a->getItemsList().front();
    QDFolderViewItem* second = first->getNextOpenNode();
    QDFolderViewItem* third = second->getNextOpenNode();
    // "delete" is allowed by one of the two rows only, so it has to vanish from their common menu.
    model(first)->mMenuEntries = {"open", "delete"};
    model(second)->mMenuEntries = {"open"};
    mTree->setSelection(first, false, true);
    mTree->changeSelection(second, true);

    EXPECT_TRUE(rightClick(second));
    QDMenuGL* menu = mTree->getPopupMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getName(), "tree_menu");
    EXPECT_TRUE(menu->getVisible());
    // 6 is 4 + 2. The first row of two gets both bits and the second only 4, while the row
    // selected alone further down gets 2.
    EXPECT_EQ(model(first)->mMenuFlags, (std::vector<std::uint32_t>{6}));
    EXPECT_EQ(model(second)->mMenuFlags, (std::vector<std::uint32_t>{4}));
    // The grouped model is asked once for the whole selection. With two rows it disables "open",
    // the only entry left.
    EXPECT_EQ(mGrouped.mSizes, (std::vector<std::size_t>{2}));
    EXPECT_EQ(shownEntries(menu), (Names{"open (disabled)"}));
    EXPECT_TRUE(mTree->getShowSelectionContext());

    // A right click on an unselected row selects it; with nothing that applies, "--no options--" shows.
    EXPECT_TRUE(rightClick(third));
    EXPECT_EQ(mTree->getPopupMenu(), menu) << "the menu is built once";
    EXPECT_EQ(selectedNames(), (Names{"A item 2"}));
    // This item's mMenuEntries is empty, so it hides every entry; the tree then shows the
    // fallback, disabled.
    EXPECT_EQ(model(third)->mMenuFlags, (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(shownEntries(menu), (Names{"--no options-- (disabled)"}));

    // Keys close the open menu first.
    EXPECT_TRUE(menu->isOpen());
    mTree->handleKeyHere(KEY_HOME, MASK_NONE);
    EXPECT_FALSE(menu->getVisible());

    // Below every row: the selection is cleared and the menu stays hidden.
    rightClick(third);
    // The open folder with its items fills 100 pixels and the other two folders 40, so y 2 lies
    // below them. The press finds no row and is not handled.
    EXPECT_FALSE(mTree->handleRightMouseDown(5, 2, 0));
    EXPECT_TRUE(mTree->getSelectedItems().empty());
    EXPECT_FALSE(menu->getVisible());
}

TEST_F(FolderViewTest, ContextMenuFallsBackAndCanBeSuppressedForFolders)
{
    useContextMenu();
    // Replaces the name that useContextMenu() set, and has to come before the tree is built.
    mMenuFile = "no_such_menu.xml";
    mSuppressFolderMenu = true;
    buildGeneratedTree();
    QDFolderViewFolder* a = folderNamed("Folder A");
    // In place before the right click, because that is when the menu file is looked for and its
    // absence logged.
    qdtest::LogCapture log;
    rightClick(a);
    QDMenuGL* menu = mTree->getPopupMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getName(), "inventory_menu");
    EXPECT_TRUE(log.contains("no_such_menu.xml"));
    EXPECT_FALSE(menu->getVisible()) << "no menu while a folder is selected";
    // Suppressing the menu also leaves the selection empty.
    EXPECT_TRUE(mTree->getSelectedItems().empty());
}

TEST_F(FolderViewTest, ClipboardOperationsGoThroughTheRoot)
{
    buildGeneratedTree();
    QDFolderViewFolder* a = folderNamed("Folder A");
    QDFolderViewFolder* b = folderNamed("Folder B");
    a->setOpen(true);
    settle();
    QDFolderViewItem* first = a->getItemsList().front();
    QDFolderViewItem* second = first->getNextOpenNode();
    // A click makes the tree the target of the edit menu.
    click(first);
    EXPECT_EQ(QDEditMenuHandler::gEditMenuHandler, static_cast<QDEditMenuHandler*>(mTree));
    mTree->changeSelection(second, true);

    EXPECT_FALSE(mTree->canCopy());
    // Items refuse copying by default, so both rows are made copyable before the tree is asked
    // again.
    model(first)->mCopyable = true;
    model(second)->mCopyable = true;
    EXPECT_TRUE(mTree->canCopy());
    const std::int32_t generation = QDClipboard::getInstance()->getChangeCount();
    mTree->copy();
    EXPECT_NE(QDClipboard::getInstance()->getChangeCount(), generation);
    EXPECT_EQ(model(first)->mCopied + model(second)->mCopied, 2);

    // Two rows of one folder paste once into that folder; a selected folder takes the paste itself.
    EXPECT_FALSE(mTree->canPaste());
    model(a)->mPasteable = true;
    EXPECT_TRUE(mTree->canPaste());
    mTree->paste();
    EXPECT_EQ(model(a)->mPasted, 1);
    model(b)->mPasteable = true;
    mTree->setSelection(b, false, true);
    mTree->paste();
    EXPECT_EQ(model(b)->mPasted, 1);
    // Still 1, so the second paste went to Folder B alone.
    EXPECT_EQ(model(a)->mPasted, 1);

    // Cut hands every row to the clipboard and selects the next row first.
    mTree->setSelection(first, false, true);
    mTree->changeSelection(second, true);
    EXPECT_TRUE(mTree->canCut());
    mTree->cut();
    EXPECT_EQ(model(first)->mCut, 1);
    EXPECT_EQ(model(second)->mCut, 1);
    // These models only mark themselves as cut, so both rows are still in the tree; the selection
    // has moved on to the first row after them.
    EXPECT_EQ(selectedNames(), (Names{"A item 2"}));

    // A hidden tree still empties the clipboard on copy and cut, and does nothing else.
    mTree->setVisible(false);
    EXPECT_FALSE(mTree->canCopy());
    EXPECT_FALSE(mTree->canCut());
    EXPECT_FALSE(mTree->canPaste());
    // Runs both operations by member pointer. A changed count shows that the clipboard was touched
    // even though the tree is hidden.
    for (void (QDFolderView::*operation)() : {&QDFolderView::copy, &QDFolderView::cut})
    {
        const std::int32_t before = QDClipboard::getInstance()->getChangeCount();
        (mTree->*operation)();
        EXPECT_NE(QDClipboard::getInstance()->getChangeCount(), before);
    }
    EXPECT_EQ(model(a->getItemsList().back())->mCut, 0);
}

TEST_F(FolderViewTest, RemovingSelectedItems)
{
    buildGeneratedTree();
    QDFolderViewFolder* a = folderNamed("Folder A");
    a->setOpen(true);
    settle();
    QDFolderViewItem* first = a->getItemsList().front();
    QDFolderViewItem* second = first->getNextOpenNode();

    // One row: the model removes it and the next row is selected.
    model(second)->mRemoveSucceeds = true;
    // The other items still report failure from removeItem(); only this one was switched to
    // success.
    mTree->setSelection(second, false, true);
    mTree->removeSelectedItems();
    EXPECT_EQ(model(second)->mRemoved, 1);
    EXPECT_EQ(selectedNames(), (Names{"A item 2"}));

    // Several rows: the next unselected row is selected, then one batch removes them all.
    mTree->setSelection(first, false, true);
    mTree->changeSelection(second, true);
    mTree->removeSelectedItems();
    EXPECT_EQ(TreeItem::sBatchLog, (Names{"A item 0", "A item 1"}));
    // The first row's model received the whole batch in one call.
    EXPECT_EQ(model(first)->mBatches, 1);
    EXPECT_EQ(selectedNames(), (Names{"A item 2"}));

    // A row that cannot be removed stops the whole removal.
    TreeItem::sBatchLog.clear();
    // With the log emptied above, an entry in it would now mean that something was removed in
    // spite of this row.
    model(second)->mRemovable = false;
    mTree->setSelection(first, false, true);
    mTree->changeSelection(second, true);
    qdtest::LogCapture log;
    mTree->removeSelectedItems();
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "Cannot delete A item 1"));
    EXPECT_TRUE(TreeItem::sBatchLog.empty());
    // "A item 0" could have been removed but is kept too, and the selection is as it was.
    EXPECT_EQ(selectedNames(), (Names{"A item 0", "A item 1"}));

    // A hidden tree removes nothing.
    model(second)->mRemovable = true;
    // The row was made removable again, so being hidden is the only thing left to stop the
    // removal.
    mTree->setVisible(false);
    mTree->removeSelectedItems();
    EXPECT_TRUE(TreeItem::sBatchLog.empty());
}

TEST_F(FolderViewTest, ChangedFilterAppliesTheInstalledAutoSelectFunctors)
{
    int selected = 0;
    int opened = 0;
    QDFolderView::sMakeSelectFirstFilteredItem = [&selected]
    { return std::unique_ptr<QDFolderViewFunctor>(new SelectFirstPassing(selected)); };
    QDFolderView::sMakeOpenFilteredFolders = [&opened]
    { return std::unique_ptr<QDFolderViewFunctor>(new CountApplied(opened)); };
    buildGeneratedTree();
    QDFolderViewFolder* a = folderNamed("Folder A");
    a->setOpen(true);
    settle();
    mTree->setSelection(a->getItemsList().front(), false, false);
    settle(1);

    // The current row no longer passes: the first row that does is selected and its folder opened.
    mModel.getFilter().setText("B item");
    // "A item 0" does not contain "B item", so the current row fails. With no item limit set, one
    // frame is enough for the whole pass.
    settle(1);
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(opened, 0) << "the filter does not show all results";
    EXPECT_EQ(selectedNames(), (Names{"B item 0"}));
    EXPECT_TRUE(folderNamed("Folder B")->isOpen());

    // A current row that still passes stays; showing all results opens the matching folders.
    mModel.getFilter().mShowAll = true;
    // The current row "B item 0" passes this text as well, so no functor for a new selection is
    // asked for and its counter stays at 1.
    mModel.getFilter().setText("B item 0");
    settle(1);
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(opened, 1);

    // The owner can switch the automatic selection off.
    mTree->setAutoSelectOverride(true);
    // "B item 0" fails this text, which would bring a new selection if the override were off.
    mModel.getFilter().setText("C item");
    settle(1);
    EXPECT_EQ(selected, 1);
}

TEST_F(FolderViewTest, ScrollContainerAndSubtreeFilterHelpers)
{
    buildGeneratedTree();
    QDScrollContainer::Params sp;
    sp.name = "tree_scroll";
    sp.rect = QDRectBase<int>(0, 100, 100, 0);
    // Not added to a parent view, so the test owns the container and the unique pointer deletes
    // it.
    std::unique_ptr<QDFolderViewScrollContainer> container(new QDFolderViewScrollContainer(sp));
    EXPECT_EQ(container->getScrolledViewRect(), QDRectBase<int>()) << "nothing scrolled yet";
    QDPanel::Params pp;
    pp.name = "not_a_tree";
    pp.rect = QDRectBase<int>(0, 300, 300, 0);
    // A child that is no folder tree does not count as scrolled content here, and the rectangle
    // stays empty.
    container->addChild(new QDPanel(pp));
    EXPECT_EQ(container->getScrolledViewRect(), QDRectBase<int>());

    // Range helpers: no common folder for the root itself; children gathered backwards.
    bool reverse = true;
    EXPECT_EQ(QDFolderViewFolder::getCommonAncestor(mTree, folderNamed("Folder A"), reverse), nullptr);
    EXPECT_EQ(
        QDFolderViewFolder::getCommonAncestor(folderNamed("Folder C"), folderNamed("Folder A"), reverse),
        mTree);
    // Folder C and Folder A share the root as parent. C is shown after A, so the range between
    // them runs backwards.
    EXPECT_TRUE(reverse);
    std::vector<QDFolderViewItem*> gathered;
    // Without a first row, going backwards begins at the end of the list. The last row given is
    // left out: C and B are gathered in that order, A is not.
    mTree->gatherChildRangeExclusive(nullptr, folderNamed("Folder A"), true, gathered);
    ASSERT_EQ(gathered.size(), 2u);
    EXPECT_EQ(gathered[0]->getName(), "Folder C");
    EXPECT_EQ(gathered[1]->getName(), "Folder B");

    // The functor keeps its answer, so the check under the new filter below uses a fresh object.
    QDAllDescendentsPassedFilter all;
    folderNamed("Folder A")->applyFunctorRecursively(all);
    EXPECT_TRUE(all.allDescendentsPassedFilter());
    // One of the folder's four items passes this text; the other three are enough to make the
    // answer false.
    mModel.getFilter().setText("A item 1");
    settle();
    QDAllDescendentsPassedFilter some;
    folderNamed("Folder A")->applyFunctorRecursively(some);
    EXPECT_FALSE(some.allDescendentsPassedFilter());
}

TEST_F(FolderViewTest, SingleFolderModeRowsNavigateInsteadOfOpening)
{
    buildTree();
    // Built by hand because addFolder() has no way to set single_folder_mode; the calls that
    // follow keep the same order as there.
    QDFolderViewItem::Params p = rowParams("Shown folder", modelItem("Shown folder"));
    p.single_folder_mode = true;
    auto* folder = new QDFolderViewFolder(p);
    folder->postBuild();
    folder->addToFolder(mTree);
    folder->setChildrenInited(true);
    addItem(folder, "inside");
    settle();

    // Opening turns into a call of navigateToFolder(): the folder stays closed and the model
    // counts one.
    folder->setOpen(true);
    EXPECT_FALSE(folder->isOpen());
    EXPECT_EQ(model(folder)->mNavigated, 1);
    // A press on the arrow zone selects like any other press.
    click(folder, 0, 14);
    // The click was 14 pixels in. The arrow zone runs from 4 to 16, where a press on an ordinary
    // folder only toggles it.
    EXPECT_EQ(selectedNames(), (Names{"Shown folder"}));
    // The folder is closed, so Left finds nothing to close and the key is not handled.
    EXPECT_FALSE(mTree->handleKeyHere(KEY_LEFT, MASK_NONE));
}

} // namespace
