#include "qdfolderviewmodel.h"

#include <algorithm>

#include "qdui.h"

std::int32_t QDFolderViewModelCommon::filterTimeBudgetMs()
{
    static QDUICachedControl<std::int32_t> max_time("FilterItemsMaxTimePerFrameVisible", 10);
    return std::clamp(static_cast<std::int32_t>(max_time), 1, 100);
}

QDFolderViewModelItemCommon::QDFolderViewModelItemCommon(QDFolderViewModelInterface& root_view_model)
    : mRootViewModel(root_view_model)
{
}

bool QDFolderViewModelItemCommon::potentiallyVisible()
{
    return passedFilter() || mLastFilterGeneration < mRootViewModel.getFilter().getFirstSuccessGeneration() ||
           descendantsPassedFilter();
}

bool QDFolderViewModelItemCommon::passedFilter(std::int32_t filter_generation)
{
    if (filter_generation < 0)
    {
        filter_generation = mRootViewModel.getFilter().getFirstSuccessGeneration();
    }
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
    dirtyFilter();
    requestSort();
}

void QDFolderViewModelItemCommon::removeChild(QDFolderViewModelItem* child)
{
    mChildren.remove(child);
    child->setParent(nullptr);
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
