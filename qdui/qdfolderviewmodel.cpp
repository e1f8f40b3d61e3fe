/*
 * Keeps the filter state of model items and runs filter passes over a tree. A result counts only
 * if the generation stamped on it is recent enough, so clearing a stamp to -1 is how a result is
 * made stale. Such clearing climbs from an item through its parents, which lets a change deep in
 * the tree show at the root, where the status text looks. The free functions at the end give the
 * model template access to rows.
 */
#include "qdfolderviewmodel.h"

#include <algorithm>

#include "qdfolderview.h"
#include "qdtrans.h"
#include "qdui.h"

std::int32_t QDFolderViewModelCommon::filterTimeBudgetMs()
{
    static QDUICachedControl<std::int32_t> max_time("FilterItemsMaxTimePerFrameVisible", 10);
    // The limits keep a pass from getting no time or holding up the interface: a setting of 0
    // gives 1, and 500 gives 100.
    return std::clamp(static_cast<std::int32_t>(max_time), 1, 100);
}

QDFolderViewModelItemCommon::QDFolderViewModelItemCommon(QDFolderViewModelInterface& root_view_model)
    : mRootViewModel(root_view_model)
{
}

bool QDFolderViewModelItemCommon::potentiallyVisible()
{
    // An item not yet checked counts as possibly visible: with a first success generation of 5, a
    // stamp of 3 gives true. The last test matters when the folder filter fails, because
    // passedFilter() then returns before looking at descendants.
    return passedFilter() || mLastFilterGeneration < mRootViewModel.getFilter().getFirstSuccessGeneration() ||
           descendantsPassedFilter();
}

bool QDFolderViewModelItemCommon::passedFilter(std::int32_t filter_generation)
{
    if (filter_generation < 0)
    {
        filter_generation = mRootViewModel.getFilter().getFirstSuccessGeneration();
    }
    // Both parts are needed: a pass stamped 3 is stale when generation 4 is asked for.
    const bool passed_folder = mPassedFolderFilter && mLastFolderFilterGeneration >= filter_generation;
    if (!passed_folder)
    {
        return false;
    }
    if (mPassedFilter && mLastFilterGeneration >= filter_generation)
    {
        return true;
    }
    return descendantsPassedFilter(filter_generation);
}

bool QDFolderViewModelItemCommon::descendantsPassedFilter(std::int32_t filter_generation)
{
    if (filter_generation < 0)
    {
        filter_generation = mRootViewModel.getFilter().getFirstSuccessGeneration();
    }
    return mMostFilteredDescendantGeneration >= filter_generation;
}

void QDFolderViewModelItemCommon::setPassedFilter(bool passed, std::int32_t filter_generation,
                                                  std::size_t match_offset, std::size_t string_size)
{
    mPassedFilter = passed;
    mLastFilterGeneration = filter_generation;
    mFilterStringOffset = match_offset;
    mFilterStringSize = string_size;
    mMarkedDirtyGeneration = -1;
}

void QDFolderViewModelItemCommon::setPassedFolderFilter(bool passed, std::int32_t filter_generation)
{
    mPassedFolderFilter = passed;
    mLastFolderFilterGeneration = filter_generation;
}

void QDFolderViewModelItemCommon::dirtyFilter()
{
    if (mMarkedDirtyGeneration < 0)
    {
        // Only the first call records the stamp. With a stamp of 7, it stores 7 and sets the stamp
        // to -1; a second call must not overwrite the 7 with -1.
        mMarkedDirtyGeneration = mLastFilterGeneration;
    }
    mLastFilterGeneration = -1;
    mLastFolderFilterGeneration = -1;
    if (mParent)
    {
        mParent->dirtyFilter();
    }
}

void QDFolderViewModelItemCommon::dirtyDescendantsFilter()
{
    mMostFilteredDescendantGeneration = -1;
    if (mParent)
    {
        mParent->dirtyDescendantsFilter();
    }
}

std::size_t QDFolderViewModelItemCommon::getFilterStringSize()
{
    return mRootViewModel.getFilter().getFilterStringSize();
}

void QDFolderViewModelItemCommon::addChild(QDFolderViewModelItem* child)
{
    mChildren.push_back(child);
    child->setParent(this);
    // The climb also makes the ancestors stale, so they are checked again.
    dirtyFilter();
    requestSort();
}

void QDFolderViewModelItemCommon::removeChild(QDFolderViewModelItem* child)
{
    mChildren.remove(child);
    child->setParent(nullptr);
    // The removed child may have been the descendant that passed, so that record is dropped here
    // and in the ancestors.
    dirtyDescendantsFilter();
    dirtyFilter();
}

void QDFolderViewModelItemCommon::clearChildren()
{
    for (QDFolderViewModelItem* child : mChildren)
    {
        child->setParent(nullptr);
    }
    mChildren.clear();
    dirtyDescendantsFilter();
    dirtyFilter();
}

void QDFolderViewModelCommon::filter()
{
    // The clock must start before the pass, or the time of an earlier pass would count against it.
    getFilter().resetTime(filterTimeBudgetMs());
    if (mFolderView && mFolderView->getViewModelItem())
    {
        mFolderView->getViewModelItem()->filter(getFilter());
    }
}

std::string QDFolderViewModelCommon::getStatusText(bool is_empty_folder)
{
    QDFolderViewModelItem* root_item = mFolderView ? mFolderView->getViewModelItem() : nullptr;
    const QDFolderViewFilter& filter = getFilter();
    // With the current generation at 5, a root stamped 4 is still searching.
    if (contentsReady() && root_item && root_item->getLastFilterGeneration() >= filter.getCurrentGeneration())
    {
        return filter.getEmptyLookupMessage(is_empty_folder);
    }
    return QDTrans::getString("Searching");
}

QDFolderViewModelItem* qdFolderViewModelItemOf(QDFolderViewItem* row)
{
    return row ? row->getViewModelItem() : nullptr;
}

QDFolderViewModelItem* qdFolderViewModelItemOf(QDFolderViewFolder* folder)
{
    return folder ? folder->getViewModelItem() : nullptr;
}

void qdFolderViewRequestArrange(QDFolderViewFolder* folder)
{
    // The folder must not be null; unlike the lookups above, this does not test it.
    folder->requestArrange();
}

void qdFolderViewSortChildren(QDFolderViewFolder* folder,
                              const std::function<bool(QDFolderViewItem*, QDFolderViewItem*)>& before)
{
    // std::list::sort is stable.
    folder->getFoldersList().sort([&before](QDFolderViewFolder* a, QDFolderViewFolder* b) { return before(a, b); });
    folder->getItemsList().sort(before);
}
