#ifndef QD_QDINSTANCETRACKER_H
#define QD_QDINSTANCETRACKER_H

#include "qdlockstatic.h"

#include <cstddef>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

enum EInstanceTrackerAllowKeyCollisions
{
    KEY_COLLISION_FATAL = 0,
    KEY_COLLISION_REPLACES = 1
};

class QDInstanceTrackerPrivate
{
public:
    // Fatal: logs the readable class name followed by a, b and c at ERROR.
    static void logerrs(const char* type_name, const std::string& a, const std::string& b,
                        const std::string& c);
};

namespace qdinstancetracker_detail
{

// The registry's entries share a control block with the instance's own weak
// reference but never delete the instance.
template <typename T> std::shared_ptr<T> make_entry(T* instance)
{
    return std::shared_ptr<T>(instance, [](T*) {});
}

// The instance that a tracker base belongs to. Called from the base's
// constructor, before T is constructed: the pointer is only stored, never
// used until construction has finished.
template <typename T, typename Base> __attribute__((no_sanitize("vptr"))) T* instance_of(Base* base)
{
    return static_cast<T*>(base);
}

template <typename T> bool same_entry(const std::weak_ptr<T>& a, const std::shared_ptr<T>& b)
{
    return !a.owner_before(b) && !b.owner_before(a);
}

// Walks a vector of snapshot elements, strengthening each just before use and
// skipping those whose instance has left the registry since the snapshot.
template <typename Elem, typename T, typename Get> class SnapshotIterator
{
public:
    using base_iter = typename std::vector<Elem>::const_iterator;
    using iterator_category = std::input_iterator_tag;
    using difference_type = std::ptrdiff_t;
    using reference = decltype(std::declval<Get>()(std::declval<const Elem&>(), std::declval<T&>()));
    using value_type = std::remove_cv_t<std::remove_reference_t<reference>>;
    using pointer = void;

    SnapshotIterator(base_iter it, base_iter end) : mIt(it), mEnd(end) { skipDead(); }

    reference operator*() const { return Get()(*mIt, *mCurrent); }

    SnapshotIterator& operator++()
    {
        mCurrent.reset();
        ++mIt;
        skipDead();
        return *this;
    }

    bool operator==(const SnapshotIterator& other) const { return mIt == other.mIt; }
    bool operator!=(const SnapshotIterator& other) const { return mIt != other.mIt; }

private:
    void skipDead()
    {
        for (; mIt != mEnd; ++mIt)
        {
            mCurrent = weakOf(*mIt).lock();
            if (mCurrent)
            {
                return;
            }
        }
    }

    template <typename E> static const std::weak_ptr<T>& weakOf(const E& elem)
    {
        if constexpr (std::is_same_v<E, std::weak_ptr<T>>)
        {
            return elem;
        }
        else
        {
            return elem.second;
        }
    }

    base_iter mIt;
    base_iter mEnd;
    std::shared_ptr<T> mCurrent;
};

} // namespace qdinstancetracker_detail

// A per-class registry of every live instance of T under a key. T derives
// from this base; the registry never owns or deletes an instance.
template <typename T, typename KEY = void,
          EInstanceTrackerAllowKeyCollisions KEY_COLLISION = KEY_COLLISION_FATAL>
class QDInstanceTracker
{
public:
    using ptr_t = std::shared_ptr<T>;
    using weak_t = std::weak_ptr<T>;
    using InstanceMap = std::map<KEY, ptr_t>;

    struct StaticData
    {
        std::mutex mMutex;
        InstanceMap mMap;
    };
    using LockStatic = qdthread::LockStatic<StaticData>;

    // The instance registered under the key, or an empty pointer. The pointer
    // does not keep the instance alive.
    static ptr_t getInstance(const KEY& k)
    {
        LockStatic lock;
        auto found = lock->mMap.find(k);
        return found == lock->mMap.end() ? ptr_t() : found->second;
    }

    static std::size_t instanceCount()
    {
        LockStatic lock;
        return lock->mMap.size();
    }

    virtual void setKey(KEY new_key)
    {
        LockStatic lock;
        ptr_t entry;
        auto found = lock->mMap.find(mInstanceKey);
        if (found != lock->mMap.end() && qdinstancetracker_detail::same_entry(mSelf, found->second))
        {
            entry = found->second;
            lock->mMap.erase(found);
        }
        else
        {
            // Replaced under its old key: register afresh rather than an
            // empty entry that nobody could find this instance through.
            entry = qdinstancetracker_detail::make_entry(qdinstancetracker_detail::instance_of<T>(this));
            mSelf = entry;
        }
        add_(lock, new_key, entry);
    }

    virtual KEY getKey() const { return mInstanceKey; }

    // A weak reference that expires when the instance leaves the registry.
    weak_t getWeak() const { return mSelf; }

    class snapshot
    {
    public:
        using elem_t = std::pair<KEY, weak_t>;

        snapshot()
        {
            LockStatic lock;
            mData.reserve(lock->mMap.size());
            for (const auto& [key, entry] : lock->mMap)
            {
                mData.emplace_back(key, entry);
            }
        }

    protected:
        std::vector<elem_t> mData;
    };

    class instance_snapshot : public snapshot
    {
        struct Get
        {
            T& operator()(const typename snapshot::elem_t&, T& instance) const { return instance; }
        };

    public:
        using iterator = qdinstancetracker_detail::SnapshotIterator<typename snapshot::elem_t, T, Get>;

        iterator begin() const { return iterator(this->mData.begin(), this->mData.end()); }
        iterator end() const { return iterator(this->mData.end(), this->mData.end()); }

        void deleteAll()
        {
            for (auto it = begin(); it != end(); ++it)
            {
                delete &*it;
            }
        }
    };

    class key_snapshot : public snapshot
    {
        struct Get
        {
            const KEY& operator()(const typename snapshot::elem_t& elem, T&) const { return elem.first; }
        };

    public:
        using iterator = qdinstancetracker_detail::SnapshotIterator<typename snapshot::elem_t, T, Get>;

        iterator begin() const { return iterator(this->mData.begin(), this->mData.end()); }
        iterator end() const { return iterator(this->mData.end(), this->mData.end()); }
    };

protected:
    explicit QDInstanceTracker(const KEY& key)
    {
        ptr_t entry = qdinstancetracker_detail::make_entry(qdinstancetracker_detail::instance_of<T>(this));
        mSelf = entry;
        LockStatic lock;
        add_(lock, key, entry);
    }

    QDInstanceTracker(const QDInstanceTracker&) = delete;
    QDInstanceTracker& operator=(const QDInstanceTracker&) = delete;

    virtual ~QDInstanceTracker()
    {
        LockStatic lock;
        remove_(lock);
        lock.unlock();
        mSelf.reset();
    }

    void add_(LockStatic& lock, const KEY& key, const ptr_t& entry)
    {
        mInstanceKey = key;
        if constexpr (KEY_COLLISION == KEY_COLLISION_FATAL)
        {
            if (!lock->mMap.emplace(key, entry).second)
            {
                QDInstanceTrackerPrivate::logerrs(typeid(T).name(), " instance with key ", keyText(key),
                                                  " already exists!");
            }
        }
        else
        {
            lock->mMap[key] = entry;
        }
    }

    // Removes this instance's entry; an entry under the same key that now
    // belongs to another instance (after a replacing registration) stays.
    void remove_(LockStatic& lock)
    {
        auto found = lock->mMap.find(mInstanceKey);
        if (found != lock->mMap.end() && qdinstancetracker_detail::same_entry(mSelf, found->second))
        {
            lock->mMap.erase(found);
        }
    }

private:
    static std::string keyText(const KEY& key)
    {
        if constexpr (std::is_convertible_v<const KEY&, std::string>)
        {
            return "'" + std::string(key) + "'";
        }
        else if constexpr (std::is_enum_v<KEY>)
        {
            return std::to_string(static_cast<std::underlying_type_t<KEY>>(key));
        }
        else
        {
            std::ostringstream out;
            out << key;
            return out.str();
        }
    }

    weak_t mSelf;
    KEY mInstanceKey{};
};

// The unkeyed form: a set of every live instance of T.
template <typename T, EInstanceTrackerAllowKeyCollisions KEY_COLLISION>
class QDInstanceTracker<T, void, KEY_COLLISION>
{
public:
    using ptr_t = std::shared_ptr<T>;
    using weak_t = std::weak_ptr<T>;
    using InstanceSet = std::set<ptr_t>;

    struct StaticData
    {
        std::mutex mMutex;
        InstanceSet mSet;
    };
    using LockStatic = qdthread::LockStatic<StaticData>;

    static std::size_t instanceCount()
    {
        LockStatic lock;
        return lock->mSet.size();
    }

    weak_t getWeak() const { return mSelf; }

    class snapshot
    {
    public:
        using elem_t = weak_t;

        snapshot()
        {
            LockStatic lock;
            mData.reserve(lock->mSet.size());
            for (const auto& entry : lock->mSet)
            {
                mData.emplace_back(entry);
            }
        }

    protected:
        std::vector<elem_t> mData;
    };

    class instance_snapshot : public snapshot
    {
        struct Get
        {
            T& operator()(const weak_t&, T& instance) const { return instance; }
        };

    public:
        using iterator = qdinstancetracker_detail::SnapshotIterator<weak_t, T, Get>;

        iterator begin() const { return iterator(this->mData.begin(), this->mData.end()); }
        iterator end() const { return iterator(this->mData.end(), this->mData.end()); }

        void deleteAll()
        {
            for (auto it = begin(); it != end(); ++it)
            {
                delete &*it;
            }
        }
    };

protected:
    QDInstanceTracker()
    {
        ptr_t entry = qdinstancetracker_detail::make_entry(qdinstancetracker_detail::instance_of<T>(this));
        mSelf = entry;
        LockStatic lock;
        lock->mSet.insert(entry);
    }

    QDInstanceTracker(const QDInstanceTracker&) = delete;
    QDInstanceTracker& operator=(const QDInstanceTracker&) = delete;

    virtual ~QDInstanceTracker()
    {
        LockStatic lock;
        if (ptr_t entry = mSelf.lock())
        {
            lock->mSet.erase(entry);
        }
        lock.unlock();
        mSelf.reset();
    }

private:
    weak_t mSelf;
};

#endif
