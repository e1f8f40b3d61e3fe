#ifndef QD_QDTREEITERATOR_H
#define QD_QDTREEITERATOR_H

#include <algorithm>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

// Depth-first walks over a tree whose nodes give their children through two
// functions (begin and end of a node's children). Both iterators keep a stack
// of pending nodes and read a node's children only when they expand it, so the
// tree may change behind nodes already expanded. An iterator with nothing
// pending is the end.

// Pre-order: a node, then its subtrees, first child first.
template <typename NODE, typename CHILD_ITER> class QDTreeDFSIter
{
public:
    using func_t = std::function<CHILD_ITER(NODE*)>;

    QDTreeDFSIter() = default;
    QDTreeDFSIter(NODE* node, func_t begin_children, func_t end_children)
        : mBeginChildren(std::move(begin_children)), mEndChildren(std::move(end_children))
    {
        if (node)
            mPending.push_back(node);
    }

    NODE* operator*() const { return mPending.back(); }
    NODE* operator->() const { return mPending.back(); }

    QDTreeDFSIter& operator++()
    {
        if (mPending.empty())
            return *this;
        NODE* node = mPending.back();
        mPending.pop_back();
        if (!mSkipDescendants)
        {
            std::size_t first = mPending.size();
            for (CHILD_ITER it = mBeginChildren(node), end = mEndChildren(node); it != end; ++it)
                mPending.push_back(*it);
            std::reverse(mPending.begin() + static_cast<std::ptrdiff_t>(first), mPending.end());
        }
        mSkipDescendants = false;
        return *this;
    }

    // The next step does not descend into the current node's children.
    void skipDescendants(bool skip) { mSkipDescendants = skip; }

    bool done() const { return mPending.empty(); }
    bool operator==(const QDTreeDFSIter& other) const { return mPending == other.mPending; }
    bool operator!=(const QDTreeDFSIter& other) const { return !(*this == other); }

private:
    std::vector<NODE*> mPending;
    func_t mBeginChildren;
    func_t mEndChildren;
    bool mSkipDescendants = false;
};

// Post-order: a node's subtrees, first child first, then the node.
template <typename NODE, typename CHILD_ITER> class QDTreeDFSPostIter
{
public:
    using func_t = std::function<CHILD_ITER(NODE*)>;

    QDTreeDFSPostIter() = default;
    QDTreeDFSPostIter(NODE* node, func_t begin_children, func_t end_children)
        : mBeginChildren(std::move(begin_children)), mEndChildren(std::move(end_children))
    {
        if (node)
        {
            mPending.emplace_back(node, false);
            descend();
        }
    }

    NODE* operator*() const { return mPending.back().first; }
    NODE* operator->() const { return mPending.back().first; }

    QDTreeDFSPostIter& operator++()
    {
        if (mPending.empty())
            return *this;
        mPending.pop_back();
        if (mSkipAncestors)
        {
            // Expanded entries are the ancestors of the node just visited.
            std::erase_if(mPending, [](const entry_t& entry) { return entry.second; });
            mSkipAncestors = false;
        }
        descend();
        return *this;
    }

    // The next step drops the current node's ancestors that are still pending.
    void skipAncestors(bool skip) { mSkipAncestors = skip; }

    bool done() const { return mPending.empty(); }
    bool operator==(const QDTreeDFSPostIter& other) const { return mPending == other.mPending; }
    bool operator!=(const QDTreeDFSPostIter& other) const { return !(*this == other); }

private:
    using entry_t = std::pair<NODE*, bool>;

    void descend()
    {
        while (!mPending.empty() && !mPending.back().second)
        {
            mPending.back().second = true;
            NODE* node = mPending.back().first;
            std::size_t first = mPending.size();
            for (CHILD_ITER it = mBeginChildren(node), end = mEndChildren(node); it != end; ++it)
                mPending.emplace_back(*it, false);
            std::reverse(mPending.begin() + static_cast<std::ptrdiff_t>(first), mPending.end());
        }
    }

    std::vector<entry_t> mPending;
    func_t mBeginChildren;
    func_t mEndChildren;
    bool mSkipAncestors = false;
};

// Breadth-first: a node, then its children, then their children, each level
// in child order.
template <typename NODE, typename CHILD_ITER> class QDTreeBFSIter
{
public:
    using func_t = std::function<CHILD_ITER(NODE*)>;

    QDTreeBFSIter() = default;
    QDTreeBFSIter(NODE* node, func_t begin_children, func_t end_children)
        : mBeginChildren(std::move(begin_children)), mEndChildren(std::move(end_children))
    {
        if (node)
            mPending.push_back(node);
    }

    NODE* operator*() const { return mPending.front(); }
    NODE* operator->() const { return mPending.front(); }

    QDTreeBFSIter& operator++()
    {
        if (mPending.empty())
            return *this;
        NODE* node = mPending.front();
        mPending.pop_front();
        for (CHILD_ITER it = mBeginChildren(node), end = mEndChildren(node); it != end; ++it)
            mPending.push_back(*it);
        return *this;
    }

    bool done() const { return mPending.empty(); }
    bool operator==(const QDTreeBFSIter& other) const { return mPending == other.mPending; }
    bool operator!=(const QDTreeBFSIter& other) const { return !(*this == other); }

private:
    std::deque<NODE*> mPending;
    func_t mBeginChildren;
    func_t mEndChildren;
};

// The chain from the outermost ancestor down to a node; the chain is taken
// when the iterator is made.
template <typename NODE> class QDTreeDownIter
{
public:
    using parent_func_t = std::function<NODE*(NODE*)>;

    QDTreeDownIter() = default;
    QDTreeDownIter(NODE* node, const parent_func_t& get_parent)
    {
        for (NODE* current = node; current; current = get_parent(current))
            mPending.push_back(current);
    }

    NODE* operator*() const { return mPending.back(); }
    NODE* operator->() const { return mPending.back(); }

    QDTreeDownIter& operator++()
    {
        if (!mPending.empty())
            mPending.pop_back();
        return *this;
    }

    bool done() const { return mPending.empty(); }
    bool operator==(const QDTreeDownIter& other) const { return mPending == other.mPending; }
    bool operator!=(const QDTreeDownIter& other) const { return !(*this == other); }

private:
    std::vector<NODE*> mPending;
};

#endif
