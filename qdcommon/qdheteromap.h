/*
 * Keeps objects of unrelated types in one map keyed by type, creating each on its first obtain()
 * and deleting them with the map. The map stores void pointers, so each entry carries a function
 * that remembers the real type.
 */
#ifndef QD_QDHETEROMAP_H
#define QD_QDHETEROMAP_H

#include <map>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <utility>

// One lazily created object per type.
class QDHeteroMap
{
public:
    QDHeteroMap() = default;
    QDHeteroMap(const QDHeteroMap&) = delete;
    QDHeteroMap& operator=(const QDHeteroMap&) = delete;

    ~QDHeteroMap()
    {
        for (auto& item : mMap)
        {
            item.second.second(item.second.first);
        }
    }

    // The object for T, default-constructed on the first request.
    template <class T> T& obtain()
    {
        auto found = mMap.find(&typeid(T));
        if (found == mMap.end())
        {
            // The unique_ptr owns the object until the map holds it, so a throwing emplace() leaks
            // nothing.
            std::unique_ptr<T> object(new T());
            found = mMap.emplace(&typeid(T), value_t(object.get(), &deleter<T>)).first;
            object.release();
        }
        return *static_cast<T*>(found->second.first);
    }

private:
    typedef void (*deleter_t)(void*);
    typedef std::pair<void*, deleter_t> value_t;

    struct type_info_less
    {
        bool operator()(const std::type_info* lhs, const std::type_info* rhs) const
        {
            // Compares types, not addresses, as one type may have several type_info objects.
            return std::type_index(*lhs) < std::type_index(*rhs);
        }
    };

    template <class T> static void deleter(void* object) { delete static_cast<T*>(object); }

    std::map<const std::type_info*, value_t, type_info_less> mMap;
};

#endif
