/*
 * Describes the model side of a tree: the filter, the items and the model that sorts and filters
 * them. Both jobs are done lazily by comparing numbers. An item carries the generation of its last
 * filter result and a folder item the version of its last sort, and work is needed when that
 * number lags behind the filter's or the model's. Items link to their parent and children so that
 * stale filter results can be reported upwards. The template adds a concrete sorter and filter,
 * which it owns, and reaches rows through free functions because the row classes are not yet
 * defined here.
 */
#ifndef QD_QDFOLDERVIEWMODEL_H
#define QD_QDFOLDERVIEWMODEL_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <list>
#include <string>
#include <vector>

#include "qdpointer.h"
#include "qdrefcount.h"
#include "qduiimage.h"

// The row header includes this one, so the row types can only be declared here; including it back
// would make a circle.
class QDFolderView;
class QDFolderViewFolder;
class QDFolderViewItem;
class QDMenuGL;
class QDFolderViewModelItem;

// Row access for the model template, which is defined before the rows.
QDFolderViewModelItem* qdFolderViewModelItemOf(QDFolderViewItem* row);
// A separate overload is needed because the folder type is incomplete here, so the compiler cannot
// yet convert a folder pointer to a row pointer.
QDFolderViewModelItem* qdFolderViewModelItemOf(QDFolderViewFolder* folder);
void qdFolderViewRequestArrange(QDFolderViewFolder* folder);
// Stable-sorts a folder's sub-folders, then its items, each list by itself.
void qdFolderViewSortChildren(QDFolderViewFolder* folder,
                              const std::function<bool(QDFolderViewItem*, QDFolderViewItem*)>& before);

// What a tree shows passes through a filter. Filter states are numbered:
// every change raises the current generation, and two more numbers say from
// which generation on passes still count and from which generation on an
// item need not be checked again.
class QDFolderViewFilter
{
public:
    enum EFilterModified
    {
        FILTER_NONE = 0,
        FILTER_RESTART = 1,
        FILTER_LESS_RESTRICTIVE = 2,
        FILTER_MORE_RESTRICTIVE = 3
    };

    virtual ~QDFolderViewFilter() = default;

    virtual bool check(const QDFolderViewModelItem* item) = 0;
    virtual bool checkFolder(const QDFolderViewModelItem* folder) const = 0;
    virtual void setEmptyLookupMessage(const std::string& message) = 0;
    virtual std::string getEmptyLookupMessage(bool is_empty_folder) const = 0;
    virtual bool showAllResults() const = 0;
    virtual std::size_t getStringMatchOffset(QDFolderViewModelItem* item) const = 0;
    virtual std::size_t getFilterStringSize() const = 0;
    virtual bool isActive() const = 0;
    virtual bool isModified() const = 0;
    virtual void clearModified() = 0;
    virtual std::string getName() const = 0;
    virtual std::string getFilterText() = 0;
    // Without an argument the change is reported as a restart and not as a looser or tighter
    // filter.
    virtual void setModified(EFilterModified behavior = FILTER_RESTART) = 0;
    // Call this before each pass; isTimedOut() is then the way for the pass to learn that its
    // budget is used up.
    virtual void resetTime(std::int32_t timeout_ms) = 0;
    virtual bool isTimedOut() = 0;
    virtual bool isDefault() const = 0;
    virtual bool isNotDefault() const = 0;
    virtual void markDefault() = 0;
    virtual void resetDefault() = 0;
    virtual std::int32_t getCurrentGeneration() const = 0;
    // Stands in when an item is asked about a negative generation. If it is 4, results stamped 4
    // or 6 still count and one stamped 3 does not.
    virtual std::int32_t getFirstSuccessGeneration() const = 0;
    virtual std::int32_t getFirstRequiredGeneration() const = 0;
};

// The model behind one tree: sorting, filtering and loading state.
class QDFolderViewModelInterface
{
public:
    virtual ~QDFolderViewModelInterface() = default;

    virtual void requestSortAll() = 0;
    virtual void sort(QDFolderViewFolder* folder) = 0;
    virtual void filter() = 0;
    virtual bool contentsReady() = 0;
    virtual bool isFolderComplete(QDFolderViewFolder* folder) = 0;
    virtual void setFolderView(QDFolderView* folder_view) = 0;
    // Returns a reference, so an implementation must have a filter at all times, also while no
    // view is set.
    virtual QDFolderViewFilter& getFilter() = 0;
    virtual const QDFolderViewFilter& getFilter() const = 0;
    virtual std::string getStatusText(bool is_empty_folder = false) = 0;
    virtual bool startDrag(std::vector<QDFolderViewModelItem*>& items) = 0;
};

// One object shown by one row of a tree. Rows keep their item alive through
// a counted pointer.
class QDFolderViewModelItem : public QDRefCount
{
public:
    // The largest size_t value marks the absence of a match, because 0 is a valid offset: it means
    // a match at the very start of the string.
    static constexpr std::size_t NO_MATCH = std::numeric_limits<std::size_t>::max();

    ~QDFolderViewModelItem() override = default;

    virtual void update() {}
    virtual const std::string& getName() const = 0;
    virtual const std::string& getDisplayName() const = 0;
    virtual const std::string& getSearchableName() const = 0;
    virtual std::string getSearchableDescription() const = 0;
    virtual std::string getSearchableCreatorName() const = 0;
    virtual std::string getSearchableUUIDString() const = 0;
    virtual QDPointer<QDUIImage> getIcon() const = 0;
    // Falls back to the normal icon, so an item without a special open state needs to supply only
    // getIcon().
    virtual QDPointer<QDUIImage> getIconOpen() const { return getIcon(); }
    // An empty pointer means that there is no overlay, so callers have to test it before use.
    virtual QDPointer<QDUIImage> getIconOverlay() const { return QDPointer<QDUIImage>(); }
    virtual std::uint8_t getLabelStyle() const = 0;
    virtual std::string getLabelSuffix() const = 0;
    virtual void openItem() = 0;
    virtual void closeItem() = 0;
    virtual void selectItem() = 0;
    virtual void navigateToFolder(bool new_window = false, bool change_mode = false) = 0;
    virtual bool isItemWearable() const { return false; }
    virtual bool isItemRenameable() const = 0;
    virtual bool renameItem(const std::string& new_name) = 0;
    virtual bool isItemMovable() const = 0;
    virtual void move(QDFolderViewModelItem* parent_listener) = 0;
    virtual bool isItemRemovable() const = 0;
    virtual bool removeItem() = 0;
    virtual void removeBatch(std::vector<QDFolderViewModelItem*>& batch) = 0;
    virtual bool isItemCopyable(bool can_copy_as_link = true) const = 0;
    virtual bool copyToClipboard() const = 0;
    virtual bool cutToClipboard() = 0;
    // The default suits items that do not track the clipboard: they are never reported as cut.
    virtual bool isCutToClipboard() { return false; }
    virtual bool isClipboardPasteable() const = 0;
    virtual void pasteFromClipboard() = 0;
    virtual void pasteLinkFromClipboard() = 0;
    virtual void buildContextMenu(QDMenuGL& menu, std::uint32_t flags) = 0;
    virtual bool potentiallyVisible() = 0;
    virtual bool filter(QDFolderViewFilter& filter) = 0;
    virtual bool passedFilter(std::int32_t filter_generation = -1) = 0;
    virtual bool descendantsPassedFilter(std::int32_t filter_generation = -1) = 0;
    virtual void setPassedFilter(bool passed, std::int32_t filter_generation,
                                 std::size_t match_offset = NO_MATCH, std::size_t string_size = 0) = 0;
    virtual void setPassedFolderFilter(bool passed, std::int32_t filter_generation) = 0;
    virtual void dirtyFilter() = 0;
    virtual void dirtyDescendantsFilter() = 0;
    virtual bool hasFilterStringMatch() = 0;
    virtual std::size_t getFilterStringOffset() = 0;
    virtual std::size_t getFilterStringSize() = 0;
    virtual std::int32_t getLastFilterGeneration() const = 0;
    virtual std::int32_t getMarkedDirtyGeneration() const = 0;
    virtual bool hasChildren() const = 0;
    virtual void addChild(QDFolderViewModelItem* child) = 0;
    virtual void removeChild(QDFolderViewModelItem* child) = 0;
    virtual void clearChildren() = 0;
    // Cargo types are the drag-and-drop service's numbers.
    virtual bool dragOrDrop(std::uint32_t mask, bool drop, std::int32_t cargo_type, void* cargo_data,
                            std::string& tooltip_msg) = 0;
    virtual void requestSort() = 0;
    virtual std::int32_t getSortVersion() = 0;
    virtual void setSortVersion(std::int32_t version) = 0;
    virtual void setParent(QDFolderViewModelItem* parent) = 0;
    virtual bool hasParent() = 0;
    virtual void setFolderViewItem(QDFolderViewItem* folder_view_item) = 0;
};

// Filter results, generations and tree links shared by every model item.
class QDFolderViewModelItemCommon : public QDFolderViewModelItem
{
public:
    explicit QDFolderViewModelItemCommon(QDFolderViewModelInterface& root_view_model);
    ~QDFolderViewModelItemCommon() override = default;

    bool potentiallyVisible() override;
    bool passedFilter(std::int32_t filter_generation = -1) override;
    bool descendantsPassedFilter(std::int32_t filter_generation = -1) override;
    void setPassedFilter(bool passed, std::int32_t filter_generation, std::size_t match_offset = NO_MATCH,
                         std::size_t string_size = 0) override;
    // Kept apart from the item's own result, with its own generation, because a failed folder
    // filter hides the item even when a descendant has passed.
    void setPassedFolderFilter(bool passed, std::int32_t filter_generation) override;
    void dirtyFilter() override;
    void dirtyDescendantsFilter() override;
    // Tests against the marker and not against 0, so a match at offset 0 counts as one.
    bool hasFilterStringMatch() override { return mFilterStringOffset != NO_MATCH; }
    std::size_t getFilterStringOffset() override { return mFilterStringOffset; }
    std::size_t getFilterStringSize() override;
    std::int32_t getLastFilterGeneration() const override { return mLastFilterGeneration; }
    std::int32_t getMarkedDirtyGeneration() const override { return mMarkedDirtyGeneration; }
    bool hasChildren() const override { return !mChildren.empty(); }
    void addChild(QDFolderViewModelItem* child) override;
    void removeChild(QDFolderViewModelItem* child) override;
    void clearChildren() override;
    // The target version starts at 0 and is only ever incremented, so -1 is below it and
    // needsSort() returns true for this item.
    void requestSort() override { mSortVersion = -1; }
    std::int32_t getSortVersion() override { return mSortVersion; }
    void setSortVersion(std::int32_t version) override { mSortVersion = version; }
    void setParent(QDFolderViewModelItem* parent) override { mParent = parent; }
    bool hasParent() override { return mParent != nullptr; }
    // Stores a plain pointer that does not keep the row alive. It must be cleared or replaced
    // before the row is destroyed.
    void setFolderViewItem(QDFolderViewItem* folder_view_item) override
    {
        mFolderViewItem = folder_view_item;
    }

    // A descendant passed at this generation: ancestors learn it from the filter pass.
    void setMostFilteredDescendantGeneration(std::int32_t generation)
    {
        // Overwrites the value even with a lower one and does not climb, so the caller has to set
        // it on each ancestor concerned. Compare dirtyDescendantsFilter(), which does climb.
        mMostFilteredDescendantGeneration = generation;
    }
    const std::list<QDFolderViewModelItem*>& getChildren() const { return mChildren; }
    QDFolderViewModelItem* getParent() const { return mParent; }
    QDFolderViewItem* getFolderViewItem() const { return mFolderViewItem; }

protected:
    std::int32_t mSortVersion = -1;
    // The flags start as true but the stamps below start at -1, so these defaults do not count as
    // passes for any generation from 0 upwards.
    bool mPassedFilter = true;
    bool mPassedFolderFilter = true;
    std::size_t mFilterStringOffset = NO_MATCH;
    std::size_t mFilterStringSize = 0;
    std::int32_t mLastFilterGeneration = -1;
    std::int32_t mLastFolderFilterGeneration = -1;
    std::int32_t mMostFilteredDescendantGeneration = -1;
    // Holds the last stamp from before the item was made stale, or -1 when none was recorded.
    // setPassedFilter() resets it.
    std::int32_t mMarkedDirtyGeneration = -1;
    // Holds plain pointers: neither the list nor mParent keeps an item alive, so an item must be
    // unlinked from both sides before it is destroyed.
    std::list<QDFolderViewModelItem*> mChildren;
    QDFolderViewModelItem* mParent = nullptr;
    // Being a reference, it cannot be switched to another model, and the model must outlive the
    // item.
    QDFolderViewModelInterface& mRootViewModel;
    QDFolderViewItem* mFolderViewItem = nullptr;
};

// Sort versions shared by every model: asking all folders to re-sort is one
// increment of the target version.
class QDFolderViewModelCommon : public QDFolderViewModelInterface
{
public:
    // No folder is sorted here. Each one notices its lag the next time sort() is called for it, so
    // the request costs the same for a tree of any size.
    void requestSortAll() override { ++mTargetSortVersion; }
    void setFolderView(QDFolderView* folder_view) override { mFolderView = folder_view; }
    // One time-budgeted pass over the whole tree, from the root row's model item.
    void filter() override;
    std::string getStatusText(bool is_empty_folder = false) override;
    // With a target of 3, a folder last sorted at 2 needs sorting; afterwards it holds 3 and is
    // skipped until the next request. The item must not be null.
    bool needsSort(QDFolderViewModelItem* item) const { return item->getSortVersion() < mTargetSortVersion; }
    std::int32_t getTargetSortVersion() const { return mTargetSortVersion; }
    QDFolderView* getFolderView() const { return mFolderView; }

    // The time budget of one filter pass, from the UI setting, in 1..100 ms.
    static std::int32_t filterTimeBudgetMs();

protected:
    std::int32_t mTargetSortVersion = 0;
    // Not owned, and null until setFolderView() is called. A filter pass without a view only
    // resets the clock.
    QDFolderView* mFolderView = nullptr;
};

// A model that owns its sorter and its filter. The sorter orders two model
// items: true when the first goes before the second.
template <typename SORT_TYPE, typename ITEM_TYPE, typename FOLDER_TYPE, typename FILTER_TYPE>
class QDFolderViewModel : public QDFolderViewModelCommon
{
public:
    using SortType = SORT_TYPE;
    using ItemType = ITEM_TYPE;
    using FolderType = FOLDER_TYPE;
    using FilterType = FILTER_TYPE;

    // Takes ownership of both objects, which must come from new and must not be null: the getters
    // dereference them without a test, and the destructor deletes them.
    QDFolderViewModel(SortType* sorter, FilterType* filter) : mSorter(sorter), mFilter(filter) {}
    ~QDFolderViewModel() override
    {
        delete mSorter;
        delete mFilter;
    }
    // A copy would hold the same two pointers, and both models would then delete them.
    QDFolderViewModel(const QDFolderViewModel&) = delete;
    QDFolderViewModel& operator=(const QDFolderViewModel&) = delete;

    virtual SortType& getSorter() { return *mSorter; }
    virtual const SortType& getSorter() const { return *mSorter; }
    virtual void setSorter(const SortType& sorter)
    {
        // The copy is made before the old sorter is deleted, because the argument may be a
        // reference to that very sorter, as returned by getSorter().
        SortType* old = mSorter;
        mSorter = new SortType(sorter);
        delete old;
        requestSortAll();
    }
    virtual void setFilter(const FilterType& filter)
    {
        // The same order as in setSorter(), for the same reason. References obtained earlier from
        // getFilter() dangle after this. The items are not touched, so their stamps are next
        // compared with the generations of the new filter.
        FilterType* old = mFilter;
        mFilter = new FilterType(filter);
        delete old;
    }

    // Stable-sorts the folder's sub-folders and items by their model items,
    // once per requested sort version.
    void sort(QDFolderViewFolder* folder) override;

    // Narrows the return type of the interface, which compiles only if FilterType derives from
    // QDFolderViewFilter.
    FilterType& getFilter() override { return *mFilter; }
    const FilterType& getFilter() const override { return *mFilter; }
    // Suits a model whose data is present from the start. One that loads in steps should override
    // this, since the status text reads "Searching" for as long as it returns false.
    bool contentsReady() override { return true; }
    bool isFolderComplete(QDFolderViewFolder*) override { return true; }

protected:
    SortType* mSorter;
    FilterType* mFilter;
};

template <typename SORT_TYPE, typename ITEM_TYPE, typename FOLDER_TYPE, typename FILTER_TYPE>
void QDFolderViewModel<SORT_TYPE, ITEM_TYPE, FOLDER_TYPE, FILTER_TYPE>::sort(QDFolderViewFolder* folder)
{
    QDFolderViewModelItem* folder_model = qdFolderViewModelItemOf(folder);
    // A null folder gives a null item and ends here too, so the calls below can rely on a folder
    // that exists. Most repeated calls also stop here, as sorting is needed only after a new
    // request.
    if (folder_model == nullptr || !needsSort(folder_model))
    {
        return;
    }
    SortType& sorter = *mSorter;
    // Captures the sorter by reference, which is enough because the comparison is used only during
    // this call. The sorter has to be a strict ordering, false for equal items, as std::list::sort
    // requires.
    auto by_model = [&sorter](QDFolderViewItem* a, QDFolderViewItem* b)
    {
        // The cast is unchecked, so the model items of all rows in the folder must really be of
        // ItemType or derive from it.
        return sorter(static_cast<const ItemType*>(qdFolderViewModelItemOf(a)),
                      static_cast<const ItemType*>(qdFolderViewModelItemOf(b)));
    };
    qdFolderViewSortChildren(folder, by_model);
    // Recorded before the arrange request, so that if the request leads back to this function, it
    // returns early instead of sorting again.
    folder_model->setSortVersion(mTargetSortVersion);
    qdFolderViewRequestArrange(folder);
}

// Lets the application adjust a context menu built for several selected rows.
class QDFolderViewGroupedItemModel : public QDRefCount
{
public:
    ~QDFolderViewGroupedItemModel() override = default;
    // Both arguments are non-const references, so an implementation can change the menu in place,
    // and changes to the deque reach the caller as well.
    virtual void groupFilterContextMenu(std::deque<QDFolderViewItem*>& selected_items, QDMenuGL& menu) = 0;
};

#endif
