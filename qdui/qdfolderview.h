#ifndef QD_QDFOLDERVIEW_H
#define QD_QDFOLDERVIEW_H

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <boost/signals2.hpp>

#include "qdf32uictrl.h"
#include "qdfolderviewitem.h"
#include "qdframetimer.h"
#include "qdhandle.h"
#include "qdscrollcontainer.h"
#include "qduictrl.h"

class QDLineEditor;
class QDMenuGL;
class QDPanel;
class QDTextBox;

// A stack of at most a given depth: pushing onto a full stack drops the oldest entry.
template <typename T> class QDDepthStack
{
public:
    void setDepth(std::uint32_t depth) { mMaxDepth = depth; }
    std::uint32_t getDepth() const { return mCurrentDepth; }
    std::uint32_t getMaxDepth() const { return mMaxDepth; }
    bool empty() const { return mStack.empty(); }

    void push(T* data)
    {
        if (mCurrentDepth < mMaxDepth)
        {
            mStack.push_back(data);
            ++mCurrentDepth;
        }
        else if (!mStack.empty())
        {
            mStack.pop_front();
            mStack.push_back(data);
        }
    }

    T* check() const { return mStack.empty() ? nullptr : mStack.back(); }

    T* pop()
    {
        if (mStack.empty())
        {
            return nullptr;
        }
        T* top = mStack.back();
        mStack.pop_back();
        --mCurrentDepth;
        return top;
    }

    void removeAllNodes()
    {
        mStack.clear();
        mCurrentDepth = 0;
    }

private:
    std::deque<T*> mStack;
    std::uint32_t mCurrentDepth = 0;
    std::uint32_t mMaxDepth = 0;
};

// The root of a tree: an always open folder that is never drawn as a row.
// It owns the selection, the in-place rename editor, the status text shown
// while nothing is listed, the tree's sizing and the time-limited filter pass.
class QDFolderView : public QDFolderViewFolder, public QDEditMenuHandler
{
public:
    struct Params : public QDInitParam::Block<Params, QDFolderViewItem::Params>
    {
        Optional<QDPanel*> parent_panel{"", nullptr};
        Optional<QDFolderViewModelInterface*> view_model{"", nullptr};
        Optional<QDFolderViewGroupedItemModel*> grouped_item_model{"", nullptr};
        Optional<std::string> title{"title"};
        Optional<bool> use_label_suffix{"use_label_suffix", false};
        Optional<bool> allow_multiselect{"allow_multiselect", true};
        Optional<bool> allow_drag{"allow_drag", true};
        Optional<bool> show_empty_message{"show_empty_message", true};
        Optional<bool> use_ellipses{"use_ellipses", false};
        Optional<bool> show_item_link_overlays{"", false};
        Optional<bool> suppress_folder_menu{"suppress_folder_menu", false};
        Optional<std::string> options_menu{"options_menu", ""};

        // The root's own rows are not indented by it.
        Params() { folder_indentation = -4; }
    };

    using selected_items_t = std::deque<QDFolderViewItem*>;
    using signal_t = boost::signals2::signal<void(const selected_items_t&, bool)>;
    using functor_maker_t = std::function<std::unique_ptr<QDFolderViewFunctor>()>;

    // Hover time, in seconds, after which a folder opens during a drag.
    static float sAutoOpenTime;
    // Folders opened automatically during one drag, innermost last.
    static constexpr std::uint32_t AUTO_OPEN_STACK_DEPTH = 16;
    // The functors a changed filter applies to the tree: one selects the
    // first row that passes, the other opens the folders of passing rows.
    // The inventory side installs them; without them nothing is applied.
    static functor_maker_t sMakeSelectFirstFilteredItem;
    static functor_maker_t sMakeOpenFilteredFolders;

    explicit QDFolderView(const Params& p);
    ~QDFolderView() override;

    bool canFocusChildren() const override { return false; }
    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleDragAndDrop(std::int32_t x, std::int32_t y, MASK mask, bool drop, std::int32_t cargo_type,
                           void* cargo_data, std::int32_t* accept, std::string& tooltip_msg) override;
    bool handleKeyHere(KEY key, MASK mask) override;
    bool handleUnicodeCharHere(std::uint32_t uni_char) override;
    std::int32_t notify(const QDSD& info) override;
    void reshape(std::int32_t width, std::int32_t height, bool called_from_parent = true) override;
    void draw() override;
    void onMouseLeave(std::int32_t x, std::int32_t y, MASK mask) override;
    // Drops every row, the rename editor and the status text; the owner rebuilds the content.
    void deleteAllChildren() override;
    void addFolder(QDFolderViewFolder* folder) override { QDFolderViewFolder::addFolder(folder); }
    std::int32_t arrange(std::int32_t* width, std::int32_t* height) override;
    std::int32_t getItemHeight() const override;
    bool setSelection(QDFolderViewItem* selection, bool open_item, bool take_keyboard_focus) override;
    bool changeSelection(QDFolderViewItem* selection, bool selected) override;
    std::set<QDFolderViewItem*> getSelectionList() const override;
    bool isOpen() const override { return true; }
    QDFolderView* getRoot() override { return this; }
    const QDFolderView* getRoot() const override { return this; }

    virtual void filter(QDFolderViewFilter& filter);
    virtual QDFolderViewItem* getCurSelectedItem();
    virtual void clearSelection();
    bool canCopy() const override;
    void copy() override;
    bool canCut() const override;
    void cut() override;
    bool canPaste() const override;
    void paste() override;
    // Rebuilds the entries of the open context menu, as after a fetch.
    virtual void updateMenu();

    void updateMenuOptions(QDMenuGL* menu);
    // Shows the "--no options--" entry, disabled, when every other entry is hidden.
    bool addNoOptions(QDMenuGL* menu) const;
    QDMenuGL* getPopupMenu() const;
    bool startDrag();
    // Called while a drag hovers over a folder (or nothing): opens the folder
    // once the drag has stayed over it for sAutoOpenTime seconds.
    bool autoOpenTest(QDFolderViewFolder* folder);
    void autoOpenItem(QDFolderViewFolder* folder);
    // A folder going away leaves the auto-open stack and candidacy.
    void forgetAutoOpen(QDFolderViewFolder* folder);
    const QDDepthStack<QDFolderViewFolder>& getAutoOpenItems() const { return mAutoOpenItems; }
    QDFolderViewFolder* getAutoOpenCandidate() const { return mAutoOpenCandidate; }
    void removeSelectedItems();
    void setDraggingOverItem(QDFolderViewItem* item) { mDraggingOverItem = item; }
    QDFolderViewItem* getDraggingOverItem() const { return mDraggingOverItem; }
    void setCallbackRegistrar(QDUICtrl::CommitCallbackRegistry::ScopedRegistrar* registrar)
    {
        mCallbackRegistrar = registrar;
    }
    void setEnableRegistrar(QDUICtrl::EnableCallbackRegistry::ScopedRegistrar* registrar)
    {
        mEnableRegistrar = registrar;
    }

    void removeFromSelectionList(QDFolderViewItem* item);
    void sanitizeSelection();
    QDFolderViewItem* getNextUnselectedItem();
    bool isFolderSelected();
    selected_items_t& getSelectedItems() { return mSelectedItems; }
    void scrollToShowSelection();
    void scrollToShowItem(QDFolderViewItem* item, const QDRectBase<int>& constraint);
    // Type-ahead: selects the first shown row from start on whose searchable
    // name begins with the text, ignoring case.
    bool search(QDFolderViewItem* start, const std::string& text, bool backward);
    // Called by the owner once per frame: filters, keeps the selection valid,
    // arranges, scrolls and reports selection changes.
    void update();
    void setScrollContainer(QDScrollContainer* container) { mScrollContainer = container; }
    QDScrollContainer* getScrollContainer() const { return mScrollContainer; }
    const std::string& getSearchString() const { return mSearchString; }
    void closeAllFolders();
    void arrangeAll() { ++mArrangeGeneration; }
    QDRectBase<int> getVisibleRect();

    void startRenamingSelectedItem();
    void commitRename(const QDSD& value);
    void finishRenamingItem();
    void closeRenamer();
    void onRenamerLost();
    void updateRenamerPosition();
    QDFolderViewItem* getRenameItem() const { return mRenameItem; }
    QDLineEditor* getRenamer() const { return mRenamer; }
    QDTextBox* getStatusTextBox() const { return mStatusTextBox; }

    boost::signals2::connection setSelectCallback(const signal_t::slot_type& cb)
    {
        return mSelectSignal.connect(cb);
    }
    boost::signals2::connection setReshapeCallback(const signal_t::slot_type& cb)
    {
        return mReshapeSignal.connect(cb);
    }

    void setShowSingleSelection(bool show);
    bool getShowSingleSelection() const { return mShowSingleSelection; }
    bool getShowSelectionContext() const;
    void setShowSelectionContext(bool show) { mShowSelectionContext = show; }
    void setHoveredItem(QDFolderViewItem* item);
    QDFolderViewItem* getHoveredItem() const;
    void setAutoSelectOverride(bool override_select) { mAutoSelectOverride = override_select; }
    void setNeedsAutoRename(bool needs) { mNeedsAutoRename = needs; }
    bool needsAutoRename() const { return mNeedsAutoRename; }
    void setSingleFolderMode(bool single) { mSingleFolderMode = single; }
    bool isSingleFolderMode() const { return mSingleFolderMode; }
    void setForceArrange(bool force) { mForceArrange = force; }
    bool getNeedsScroll() const { return mNeedsScroll; }
    std::int32_t getSignalSelectCallback() const { return mSignalSelectCallback; }

    bool useLabelSuffix() const { return mUseLabelSuffix; }
    bool useEllipses() const { return mUseEllipses; }
    bool getAllowMultiSelect() const { return mAllowMultiSelect; }
    bool getAllowDrag() const { return mAllowDrag; }
    bool showItemLinkOverlays() const { return mShowItemLinkOverlays; }
    std::int32_t getArrangeGeneration() const { return mArrangeGeneration; }
    std::int32_t getMinWidth() const { return mMinWidth; }
    QDFolderViewModelInterface* getViewModel() const { return mViewModel; }
    QDFolderViewGroupedItemModel* getGroupedItemModel() const { return mGroupedItemModel; }
    QDPanel* getParentPanel() const;
    const QDFrameTimer& getMultiSelectionFadeTimer() const { return mMultiSelectionFadeTimer; }

    // The filter budget, in ms, while the parent panel is shown or hidden.
    std::int32_t filterBudgetMs() const;

private:
    void appendToSelection(QDFolderViewItem* item);
    void hideOpenMenus();
    void pushRegistrars();
    void popRegistrars();

    QDRectBase<int> contentWindowRect();

    QDScrollContainer* mScrollContainer = nullptr;
    QDHandle<QDView> mPopupMenuHandle;
    std::string mMenuFileName;
    QDHandle<QDView> mHoveredItem;
    selected_items_t mSelectedItems;
    bool mKeyboardSelection = false;
    bool mAllowMultiSelect;
    bool mAllowDrag;
    bool mShowEmptyMessage;
    bool mNeedsScroll = false;
    bool mPinningSelectedItem = false;
    bool mNeedsAutoSelect = false;
    bool mAutoSelectOverride = false;
    bool mNeedsAutoRename = false;
    bool mUseLabelSuffix;
    bool mDragAndDropThisFrame = false;
    bool mShowItemLinkOverlays;
    bool mShowSelectionContext = false;
    bool mShowSingleSelection = false;
    bool mSuppressFolderMenu;
    bool mSingleFolderMode = false;
    QDFolderViewItem* mRenameItem = nullptr;
    QDRectBase<int> mScrollConstraintRect;
    QDLineEditor* mRenamer = nullptr;
    QDDepthStack<QDFolderViewFolder> mAutoOpenItems;
    QDFolderViewFolder* mAutoOpenCandidate = nullptr;
    QDFrameTimer mAutoOpenTimer;
    QDFrameTimer mSearchTimer;
    std::string mSearchString;
    QDFrameTimer mMultiSelectionFadeTimer;
    std::int32_t mArrangeGeneration = 0;
    signal_t mSelectSignal;
    signal_t mReshapeSignal;
    std::int32_t mSignalSelectCallback = 0;
    std::int32_t mMinWidth = 0;
    QDHandle<QDPanel> mParentPanel;
    QDFolderViewModelInterface* mViewModel;
    QDFolderViewGroupedItemModel* mGroupedItemModel;
    bool mUseEllipses;
    QDFolderViewItem* mDraggingOverItem = nullptr;
    QDUICtrl::CommitCallbackRegistry::ScopedRegistrar* mCallbackRegistrar = nullptr;
    QDUICtrl::EnableCallbackRegistry::ScopedRegistrar* mEnableRegistrar = nullptr;
    bool mForceArrange = false;
    QDTextBox* mStatusTextBox = nullptr;
};

// A scroll container whose scroll range is the tree's own rectangle.
class QDFolderViewScrollContainer : public QDScrollContainer
{
public:
    explicit QDFolderViewScrollContainer(const QDScrollContainer::Params& p) : QDScrollContainer(p) {}
    QDRectBase<int> getScrolledViewRect() const override;
};

// Applied recursively: tells whether a whole subtree passes the current filter.
class QDAllDescendentsPassedFilter : public QDFolderViewFunctor
{
public:
    void doFolder(QDFolderViewFolder* folder) override;
    void doItem(QDFolderViewItem* item) override;
    bool allDescendentsPassedFilter() const { return mAllDescendentsPassedFilter; }

private:
    bool mAllDescendentsPassedFilter = true;
};

#endif
