#ifndef QD_QDDEPENDENCIES_H
#define QD_QDDEPENDENCIES_H

#include "qdexception.h"

#include <boost/iterator/transform_iterator.hpp>
#include <boost/range/iterator_range.hpp>

#include <cstddef>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The value type of a dependency table that only orders keys.
struct QDDependenciesEmpty
{
};

// The graph work of QDDependencies, done on vertex numbers.
class QDDependenciesBase
{
public:
    class Cycle : public QDException
    {
    public:
        explicit Cycle(const std::string& what) : QDException(what) {}
    };

    // What a sorted table yields for each node: references to its key and value.
    template <typename K, typename V> struct refpair
    {
        refpair(K key, V value) : first(key), second(value) {}
        K first;
        V second;
    };

    virtual ~QDDependenciesBase() = default;

    virtual std::ostream& describe(std::ostream& out, bool full = true) const = 0;
    virtual std::string describe(bool full = true) const;

    using EdgeList = std::vector<std::pair<std::size_t, std::size_t>>;
    using VertexList = std::vector<std::size_t>;

    // Vertices 0 .. vertex_count-1 ordered so that for every edge (u, v) u comes
    // before v. Depth-first: roots in ascending order, out-edges in ascending
    // order of target, repeated edges counted once. Throws Cycle.
    VertexList topo_sort(std::size_t vertex_count, const EdgeList& edges) const;
};

// Keyed nodes, each with a value and the keys it must come after and before,
// handed back in an order that satisfies every constraint. Keys that are only
// named in constraints order the nodes around them but are never yielded.
template <typename KEY, typename VALUE> class QDDependencies : public QDDependenciesBase
{
    struct DepNode
    {
        VALUE mValue;
        std::set<KEY> mAfter;
        std::set<KEY> mBefore;
    };
    using DepNodeMap = std::map<KEY, DepNode>;
    using DepNodeMapEntry = typename DepNodeMap::value_type;
    using SortCache = std::vector<typename DepNodeMap::iterator>;

    struct Extract
    {
        refpair<const KEY&, VALUE&> operator()(typename DepNodeMap::iterator it) const
        {
            return value_extract(*it);
        }
    };

public:
    using sorted_iterator = boost::transform_iterator<Extract, typename SortCache::const_iterator>;
    using sorted_range = boost::iterator_range<sorted_iterator>;

    using QDDependenciesBase::describe;

    // Adds the node, or replaces the constraints of an existing one (its value
    // stays). Returns the stored value.
    VALUE& add(const KEY& key, const VALUE& value = VALUE(), const std::vector<KEY>& after = {},
               const std::vector<KEY>& before = {})
    {
        std::set<KEY> afterSet(after.begin(), after.end());
        std::set<KEY> beforeSet(before.begin(), before.end());
        auto [it, inserted] = mNodes.try_emplace(key, DepNode{value, afterSet, beforeSet});
        if (inserted)
        {
            mCache.clear();
        }
        else if (it->second.mAfter != afterSet || it->second.mBefore != beforeSet)
        {
            mCache.clear();
            it->second.mAfter = std::move(afterSet);
            it->second.mBefore = std::move(beforeSet);
        }
        return it->second.mValue;
    }

    // Removes the node; true when there was one.
    bool remove(const KEY& key)
    {
        if (mNodes.erase(key) == 0)
        {
            return false;
        }
        mCache.clear();
        return true;
    }

    bool empty() const { return mNodes.empty(); }
    std::size_t size() const { return mNodes.size(); }

    // Every node once, in an order that meets all constraints. Throws Cycle.
    sorted_range sort() const
    {
        if (mCache.empty() && !mNodes.empty())
        {
            fillCache();
        }
        return sorted_range(sorted_iterator(mCache.cbegin()), sorted_iterator(mCache.cend()));
    }

    std::ostream& describe(std::ostream& out, bool full = true) const override
    {
        bool first = true;
        for (const auto& [key, node] : mNodes)
        {
            if (!full && node.mAfter.empty() && node.mBefore.empty())
            {
                continue;
            }
            if (!first)
            {
                out << "\n";
            }
            first = false;
            if (!node.mAfter.empty())
            {
                out << "after ";
                describeSet(out, node.mAfter);
                out << " -> ";
            }
            writeKey(out, key);
            if (!node.mBefore.empty())
            {
                out << " -> before ";
                describeSet(out, node.mBefore);
            }
        }
        return out;
    }

    static refpair<const KEY&, VALUE&> value_extract(DepNodeMapEntry& entry)
    {
        return refpair<const KEY&, VALUE&>(entry.first, entry.second.mValue);
    }

protected:
    // How describe writes one key; a table may decorate its keys.
    virtual void writeKey(std::ostream& out, const KEY& key) const { out << key; }

private:
    void describeSet(std::ostream& out, const std::set<KEY>& keys) const
    {
        out << "(";
        const char* sep = "";
        for (const KEY& key : keys)
        {
            out << sep;
            writeKey(out, key);
            sep = ", ";
        }
        out << ")";
    }

    void fillCache() const
    {
        std::map<KEY, std::size_t> numbers;
        std::vector<const KEY*> keys;
        auto number = [&](const KEY& key)
        {
            auto [it, inserted] = numbers.try_emplace(key, keys.size());
            if (inserted)
            {
                keys.push_back(&it->first);
            }
            return it->second;
        };
        for (const auto& [key, node] : mNodes)
        {
            number(key);
            for (const KEY& k : node.mAfter)
            {
                number(k);
            }
            for (const KEY& k : node.mBefore)
            {
                number(k);
            }
        }

        EdgeList edges;
        for (const auto& [key, node] : mNodes)
        {
            std::size_t i = numbers.at(key);
            for (const KEY& k : node.mAfter)
            {
                edges.emplace_back(numbers.at(k), i);
            }
            for (const KEY& k : node.mBefore)
            {
                edges.emplace_back(i, numbers.at(k));
            }
        }

        VertexList sorted = topo_sort(keys.size(), edges);
        SortCache cache;
        cache.reserve(mNodes.size());
        for (std::size_t vertex : sorted)
        {
            auto found = mNodes.find(*keys[vertex]);
            if (found != mNodes.end())
            {
                cache.push_back(found);
            }
        }
        mCache = std::move(cache);
    }

    mutable DepNodeMap mNodes;
    mutable SortCache mCache;
};

#endif
