/*
 * Selects views from a tree by mutual recursion. run() tests a view with the pre-filters, lets
 * filterChildren() sort its children and call run() on each, and then tests the view again with
 * the post-filters, which see the descendants selected so far. In each filter result the first
 * flag selects the view itself and the second lets its children take part.
 */
#include "qdviewquery.h"

#include <algorithm>
#include <vector>

#include "qduictrl.h"
#include "qdview.h"

filterResult_t QDVisibleFilter::operator()(const QDView* const view, const viewList_t&) const
{
    return {view->getVisible(), view->getVisible()};
}

filterResult_t QDEnabledFilter::operator()(const QDView* const view, const viewList_t&) const
{
    return {view->getEnabled(), view->getEnabled()};
}

filterResult_t QDTabStopFilter::operator()(const QDView* const view, const viewList_t&) const
{
    const QDUICtrl* control = view->isCtrl() ? static_cast<const QDUICtrl*>(view) : nullptr;
    const bool passes = control && control->hasTabStop();
    // Children are examined according to canFocusChildren() even if the view itself is no control
    // or has no tab stop.
    return {passes, view->canFocusChildren()};
}

filterResult_t QDFocusRootsFilter::operator()(const QDView* const view, const viewList_t&) const
{
    // A focus root ends the descent, so roots nested inside it are not reached. One that is not a
    // control is neither selected nor entered.
    return {view->isCtrl() && view->isFocusRoot(), !view->isFocusRoot()};
}

void SortByTabOrder::sort(QDView* parent, viewList_t& children) const
{
    const QDView::child_tab_order_t& tab_order = parent->getTabOrder();
    const std::int32_t default_group = parent->getDefaultTabGroup();
    auto tab = [&tab_order](const QDView* view)
    {
        auto found = tab_order.find(view);
        // A view with no entry belongs to group 0.
        return found == tab_order.end() ? 0 : found->second;
    };
    // std::stable_sort needs random access iterators, which a list lacks, hence the copy into a
    // vector.
    std::vector<QDView*> sorted(children.begin(), children.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const QDView* a, const QDView* b)
                     {
                         const std::int32_t ta = tab(a);
                         const std::int32_t tb = tab(b);
                         const bool a_low = ta < default_group;
                         const bool b_low = tb < default_group;
                         if (a_low != b_low)
                         {
                             return a_low;
                         }
                         // With a default group of 2, groups 0, 1, 2 and 3 come out as 1, 0, 3, 2.
                         // Equal groups keep their sibling order because the sort is stable.
                         return ta > tb;
                     });
    children.assign(sorted.begin(), sorted.end());
}

filterResult_t QDViewQuery::runFilters(const QDView* view, const viewList_t& list,
                                       const filterList_t& filters)
{
    // An empty filter list accepts both the view and its children; otherwise the results are
    // combined with a logical and.
    filterResult_t result(true, true);
    for (const QDQueryFilter* filter : filters)
    {
        const filterResult_t one = (*filter)(view, list);
        result.first = result.first && one.first;
        result.second = result.second && one.second;
    }
    return result;
}

viewList_t QDViewQuery::run(QDView* view) const
{
    viewList_t result;
    const viewList_t children(view->beginChild(), view->endChild());
    const filterResult_t pre = runFilters(view, children, mPreFilters);
    if (!pre.first && !pre.second)
    {
        return result;
    }
    viewList_t filtered_children;
    if (pre.second)
    {
        filterChildren(view, filtered_children);
        if (!pre.first)
        {
            // A view rejected here still passes on its selected descendants, and the post-filters
            // are not run on it.
            return filtered_children;
        }
    }
    // If the children were not examined, the post-filters are skipped and the pre-filter result
    // stands.
    filterResult_t post(true, true);
    if (pre.second)
    {
        post = runFilters(view, filtered_children, mPostFilters);
    }
    if (pre.first && post.first)
    {
        result.push_back(view);
    }
    if (pre.second && post.second)
    {
        // Pre-order comes from adding the view first. Post-filters can still discard descendants
        // already gathered, and splice moves the list nodes without copying.
        result.splice(result.end(), filtered_children);
    }
    return result;
}

void QDViewQuery::filterChildren(QDView* view, viewList_t& filtered_children) const
{
    // The sorter works on a local copy, so the view's own child order is untouched.
    viewList_t children(view->beginChild(), view->endChild());
    if (mSorterp)
    {
        mSorterp->sort(view, children);
    }
    for (QDView* child : children)
    {
        filtered_children.splice(filtered_children.end(), run(child));
    }
}
