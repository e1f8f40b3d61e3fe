/*
 * Defines a configurable search over a view tree, made of filters, an optional sorter and the
 * query that applies them. The query stores raw pointers and deletes none of them, so filters and
 * sorters must outlive it; the shared instances from getInstance() do. Filters in one list must
 * all agree, and the same filter class can serve before or after the children are visited, with a
 * different list passed in each case.
 */
#ifndef QD_QDVIEWQUERY_H
#define QD_QDVIEWQUERY_H

#include <list>
#include <utility>

class QDView;

using viewList_t = std::list<QDView*>;
// (the view itself is selected, its children are examined)
using filterResult_t = std::pair<bool, bool>;

// A test on one view; the list is its children before them, the selected
// descendants after them.
class QDQueryFilter
{
public:
    virtual ~QDQueryFilter() = default;
    virtual filterResult_t operator()(const QDView* const view, const viewList_t& children) const = 0;
};

// Orders a sibling list before it is walked.
class QDQuerySorter
{
public:
    virtual ~QDQuerySorter() = default;
    // The default leaves the siblings in their existing order.
    virtual void sort(QDView*, viewList_t&) const {}
};

// The function-local static is built on first use and lasts until the program ends, so its address
// can be stored in queries. The macro opens with a public label, which also makes the operator or
// method declared after it public.
#define QD_QUERY_SINGLETON(CLASS)                                                                            \
public:                                                                                                      \
    static CLASS* getInstance()                                                                              \
    {                                                                                                        \
        static CLASS sInstance;                                                                              \
        return &sInstance;                                                                                   \
    }

class QDVisibleFilter : public QDQueryFilter
{
    QD_QUERY_SINGLETON(QDVisibleFilter)
    filterResult_t operator()(const QDView* const view, const viewList_t&) const override;
};

class QDEnabledFilter : public QDQueryFilter
{
    QD_QUERY_SINGLETON(QDEnabledFilter)
    filterResult_t operator()(const QDView* const view, const viewList_t&) const override;
};

class QDTabStopFilter : public QDQueryFilter
{
    QD_QUERY_SINGLETON(QDTabStopFilter)
    filterResult_t operator()(const QDView* const view, const viewList_t&) const override;
};

class QDFocusRootsFilter : public QDQueryFilter
{
    QD_QUERY_SINGLETON(QDFocusRootsFilter)
    filterResult_t operator()(const QDView* const view, const viewList_t&) const override;
};

// As a pre-filter it stops the descent at the starting view. As a post-filter it drops the
// selected descendants of each selected view, which leaves the topmost matches.
class QDRootsFilter : public QDQueryFilter
{
    QD_QUERY_SINGLETON(QDRootsFilter)
    filterResult_t operator()(const QDView* const, const viewList_t&) const override { return {true, false}; }
};

// As a pre-filter it selects views that have no children. As a post-filter the list holds selected
// descendants, so it selects the deepest matches instead.
class QDLeavesFilter : public QDQueryFilter
{
    QD_QUERY_SINGLETON(QDLeavesFilter)
    filterResult_t operator()(const QDView* const, const viewList_t& children) const override
    {
        return {children.empty(), true};
    }
};

// Tab groups below the parent's default first, then the rest; higher groups
// first inside each band.
class SortByTabOrder : public QDQuerySorter
{
    QD_QUERY_SINGLETON(SortByTabOrder)
    void sort(QDView* parent, viewList_t& children) const override;
};

#undef QD_QUERY_SINGLETON

// Walks a view tree and returns, in pre-order, the views that pass its filters.
class QDViewQuery
{
public:
    using filterList_t = std::list<const QDQueryFilter*>;

    QDViewQuery() = default;
    virtual ~QDViewQuery() = default;

    void addPreFilter(const QDQueryFilter* filter) { mPreFilters.push_back(filter); }
    void addPostFilter(const QDQueryFilter* filter) { mPostFilters.push_back(filter); }
    // Holds one sorter at a time; null keeps the children in the order the view lists them.
    void setSorter(const QDQuerySorter* sorter) { mSorterp = sorter; }
    const filterList_t& getPreFilters() const { return mPreFilters; }

    viewList_t run(QDView* view) const;
    // An override can change which children are visited or how; run() takes whatever it adds to
    // filtered_children as the selected descendants.
    virtual void filterChildren(QDView* view, viewList_t& filtered_children) const;

private:
    static filterResult_t runFilters(const QDView* view, const viewList_t& list, const filterList_t& filters);

    filterList_t mPreFilters;
    filterList_t mPostFilters;
    const QDQuerySorter* mSorterp = nullptr;
};

#endif
