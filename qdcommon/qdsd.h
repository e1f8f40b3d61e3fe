/*
 * Defines the structured value, the virtual base of its implementations and helpers that build
 * maps and arrays in one expression. Ownership rests on three static functions: acquire() adds a
 * use, release() drops one and deletes the object at zero, and reset() changes a pointer and then
 * releases what it held. Copying a QDSD shares the implementation and moving one hands it over,
 * leaving the source undefined. Each construction and destruction also updates the global
 * counters, which serve diagnostics only.
 */
#ifndef QD_QDSD_H
#define QD_QDSD_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "qddate.h"
#include "qdnodeslab.h"
#include "qduri.h"
#include "qduuid.h"

namespace qdsd
{
// Diagnostic counters: values constructed ever, and values alive now.
extern std::atomic<std::int32_t> sQDSDAllocationCount;
extern std::atomic<std::int32_t> sQDSDNetObjects;
} // namespace qdsd

// The structured value: undefined, a scalar, a map or an array. A value is
// one pointer to a shared, use-counted implementation that is copied before
// it is changed while other values share it. Not synchronised: a value and
// every value sharing an implementation with it belong to one thread at a
// time.
class QDSD
{
public:
    // The numbers index the tables in typeString() and calcStats(), so they must run without gaps
    // from 0, with TypeQDSDNumTypes last as the table size.
    enum Type
    {
        TypeUndefined = 0,
        TypeBoolean = 1,
        TypeInteger = 2,
        TypeReal = 3,
        TypeString = 4,
        TypeUUID = 5,
        TypeDate = 6,
        TypeURI = 7,
        TypeBinary = 8,
        TypeMap = 9,
        TypeArray = 10,
        TypeQDSDNumTypes = 11
    };

    typedef bool Boolean;
    typedef int Integer;
    typedef double Real;
    typedef std::string String;
    typedef QDUUID UUID;
    typedef QDDate Date;
    typedef QDURI URI;
    typedef std::vector<std::uint8_t> Binary;

    // Sorted by key, with nodes from the slab allocator. References to members survive the
    // insertion or removal of other keys, which does not hold for elements of array_t.
    typedef std::map<std::string, QDSD, std::less<std::string>,
                     QDNodeSlabAllocator<std::pair<const std::string, QDSD>>>
        map_t;
    typedef std::vector<QDSD> array_t;
    typedef map_t::iterator map_iterator;
    typedef map_t::const_iterator map_const_iterator;
    typedef array_t::iterator array_iterator;
    typedef array_t::const_iterator array_const_iterator;
    typedef array_t::reverse_iterator reverse_array_iterator;

    class Impl;

    QDSD();
    QDSD(const QDSD& other);
    QDSD(QDSD&& other) noexcept;
    ~QDSD();

    // These constructors are implicit, so a plain value can stand where a QDSD is taken. An
    // unsigned or long argument is ambiguous between bool, int and double and needs a cast.
    QDSD(bool v);
    QDSD(int v);
    QDSD(double v);
    QDSD(const QDUUID& v);
    QDSD(std::string v);
    // Without this overload a string literal would become a boolean, because the built-in
    // conversion from pointer to bool is preferred to building a std::string.
    QDSD(const char* v);
    QDSD(const QDDate& v);
    QDSD(const QDURI& v);
    QDSD(Binary v);

    void assign(const QDSD& other);
    void assign(bool v);
    void assign(int v);
    void assign(double v);
    void assign(const std::string& v);
    void assign(const char* v);
    void assign(const QDUUID& v);
    void assign(const QDDate& v);
    void assign(const QDURI& v);
    void assign(const Binary& v);

    QDSD& operator=(const QDSD& other)
    {
        assign(other);
        return *this;
    }
    QDSD& operator=(QDSD&& other) noexcept;
    // The typed assignments go straight to the matching assign(), which can overwrite an unshared
    // object of the same type without building a temporary QDSD.
    QDSD& operator=(bool v)
    {
        assign(v);
        return *this;
    }
    QDSD& operator=(int v)
    {
        assign(v);
        return *this;
    }
    QDSD& operator=(double v)
    {
        assign(v);
        return *this;
    }
    QDSD& operator=(const std::string& v)
    {
        assign(v);
        return *this;
    }
    QDSD& operator=(const char* v)
    {
        assign(v);
        return *this;
    }
    QDSD& operator=(const QDUUID& v)
    {
        assign(v);
        return *this;
    }
    QDSD& operator=(const QDDate& v)
    {
        assign(v);
        return *this;
    }
    QDSD& operator=(const QDURI& v)
    {
        assign(v);
        return *this;
    }
    QDSD& operator=(const Binary& v)
    {
        assign(v);
        return *this;
    }

    void clear();

    Type type() const;
    static std::string typeString(Type type);

    // Undefined is the null pointer, so these two need no virtual call to type().
    bool isUndefined() const { return mImpl == nullptr; }
    bool isDefined() const { return mImpl != nullptr; }
    bool isBoolean() const { return type() == TypeBoolean; }
    bool isInteger() const { return type() == TypeInteger; }
    bool isReal() const { return type() == TypeReal; }
    bool isString() const { return type() == TypeString; }
    bool isUUID() const { return type() == TypeUUID; }
    bool isDate() const { return type() == TypeDate; }
    bool isURI() const { return type() == TypeURI; }
    bool isBinary() const { return type() == TypeBinary; }
    bool isMap() const { return type() == TypeMap; }
    bool isArray() const { return type() == TypeArray; }

    bool asBoolean() const;
    int asInteger() const;
    double asReal() const;
    std::string asString() const;
    QDUUID asUUID() const;
    QDDate asDate() const;
    QDURI asURI() const;
    // This and asStringRef() return references that may point into the value, so they must not be
    // used after it is changed or destroyed. The other conversions return by value.
    const Binary& asBinary() const;
    const std::string& asStringRef() const;

    // Maps
    static QDSD emptyMap();
    bool has(const std::string& key) const;
    QDSD get(const std::string& key) const;
    void insert(const std::string& key, const QDSD& value);
    QDSD& with(const std::string& key, const QDSD& value);
    void erase(const std::string& key);
    QDSD& operator[](const std::string& key);
    const QDSD& operator[](const std::string& key) const;
    QDSD& operator[](const char* key);
    const QDSD& operator[](const char* key) const;
    map_iterator beginMap();
    map_iterator endMap();
    map_const_iterator beginMap() const;
    map_const_iterator endMap() const;

    // Arrays
    static QDSD emptyArray();
    std::size_t size() const;
    QDSD get(int index) const;
    void set(int index, const QDSD& value);
    void insert(int index, const QDSD& value);
    QDSD& append(const QDSD& value);
    void erase(int index);

    // Any integral index: an index above 2147483647 (a negative one
    // included) addresses element 0 when writing and nothing when reading.
    template <typename T, typename = std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>>
    QDSD& operator[](T index)
    {
        return refIndex(static_cast<std::uint64_t>(index));
    }
    // As a template it matches each integral type exactly, so a literal 0 picks it over the const
    // char* overload, to which 0 would also convert.
    template <typename T, typename = std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>>
    const QDSD& operator[](T index) const
    {
        return refIndex(static_cast<std::uint64_t>(index));
    }

    array_iterator beginArray();
    array_iterator endArray();
    array_const_iterator beginArray() const;
    array_const_iterator endArray() const;
    reverse_array_iterator rbeginArray();
    reverse_array_iterator rendArray();

    // The implementation this value points at (null when undefined), for
    // diagnostics.
    const Impl* impl() const { return mImpl; }

private:
    QDSD& refIndex(std::uint64_t index);
    const QDSD& refIndex(std::uint64_t index) const;

    // Every constructor must call this, the copy and move ones included, because the destructor
    // lowers sQDSDNetObjects for each object, even one that has been moved from.
    static void countConstruction()
    {
        qdsd::sQDSDAllocationCount.fetch_add(1, std::memory_order_relaxed);
        qdsd::sQDSDNetObjects.fetch_add(1, std::memory_order_relaxed);
    }

    // Null means undefined; otherwise this value owns one use of the object.
    Impl* mImpl;
};

// Holds the data behind one or more values. The base class answers as an undefined value does, and
// a subclass overrides what its kind of data can provide.
class QDSD::Impl
{
public:
    // A use count that marks an implementation that is never counted or freed.
    static constexpr std::uint32_t STATIC_USE_COUNT = 0xFFFFFFFFu;

protected:
    Impl();
    explicit Impl(std::uint32_t useCount);

public:
    // A copied use count would be wrong for the new object, so a copy is made by building a new
    // implementation from the data.
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    virtual ~Impl();

    // var is the caller's pointer to this object, and it may point to another one afterwards. Go
    // on with the returned reference, as this object may have been deleted.
    virtual Impl& makeMap(Impl*& var);
    virtual Impl& makeArray(Impl*& var);
    virtual Type type() const { return TypeUndefined; }

    virtual void assign(Impl*& var, bool v);
    virtual void assign(Impl*& var, int v);
    virtual void assign(Impl*& var, double v);
    virtual void assign(Impl*& var, const std::string& v);
    virtual void assign(Impl*& var, const QDUUID& v);
    virtual void assign(Impl*& var, const QDDate& v);
    virtual void assign(Impl*& var, const QDURI& v);
    virtual void assign(Impl*& var, const Binary& v);

    virtual bool asBoolean() const { return false; }
    virtual int asInteger() const { return 0; }
    virtual double asReal() const { return 0.0; }
    virtual std::string asString() const;
    virtual QDUUID asUUID() const;
    virtual QDDate asDate() const;
    virtual QDURI asURI() const;
    virtual const Binary& asBinary() const;
    virtual const std::string& asStringRef() const;

    virtual bool has(const std::string& key) const;
    virtual QDSD get(const std::string& key) const;
    virtual QDSD getKeys() const;
    virtual void erase(const std::string& key);
    virtual const QDSD& ref(const std::string& key) const;

    virtual std::size_t size() const { return 0; }
    virtual QDSD get(std::uint64_t index) const;
    virtual void erase(std::uint64_t index);
    virtual const QDSD& ref(std::uint64_t index) const;

    virtual map_const_iterator beginMap() const;
    virtual map_const_iterator endMap() const;
    virtual array_const_iterator beginArray() const;
    virtual array_const_iterator endArray() const;

    virtual void dumpStats() const;
    // Both arrays hold one counter per type number.
    virtual void calcStats(int typeCounts[], int shareCounts[]) const;

    // The implementation to dispatch to: the static undefined one for null.
    static const Impl& safe(const Impl* impl);
    static Impl& safe(Impl* impl);
    // The immutable undefined value handed out by lookups that find nothing.
    static const QDSD& undef();

    // Null is accepted, so copying an undefined value needs no special case. The count is a plain
    // integer, which is why values that share an object must stay on one thread.
    static void acquire(Impl* impl)
    {
        if (impl && impl->mUseCount != STATIC_USE_COUNT)
        {
            ++impl->mUseCount;
        }
    }
    static void release(Impl* impl)
    {
        // The mark is tested before the decrement, so a static count does not change.
        if (impl && impl->mUseCount != STATIC_USE_COUNT && --impl->mUseCount == 0)
        {
            delete impl;
        }
    }
    // Points var at impl (already holding a use for it) and releases the old one.
    static void reset(Impl*& var, Impl* impl)
    {
        Impl* old = var;
        var = impl;
        // Released last, because deleting the old object can destroy a whole tree of nested
        // values, and var must already hold its new pointer by then.
        release(old);
    }

    // With two or more uses a writer must copy first. The static mark is excluded, or its huge
    // number would pass for sharing.
    bool shared() const { return mUseCount > 1 && mUseCount != STATIC_USE_COUNT; }
    std::uint32_t useCount() const { return mUseCount; }

    static std::atomic<std::uint32_t> sAllocationCount;
    static std::atomic<std::uint32_t> sOutstandingCount;

private:
    std::uint32_t mUseCount;
};

inline QDSD::QDSD() : mImpl(nullptr)
{
    countConstruction();
}

// Costs one counter step whatever the size of the data, which is copied only when one of the
// sharers is written.
inline QDSD::QDSD(const QDSD& other) : mImpl(other.mImpl)
{
    Impl::acquire(mImpl);
    countConstruction();
}

// The use travels with the pointer, so the use count stays as it was. The emptied source is still
// an object to be destroyed, so the new one is counted in addition to it.
inline QDSD::QDSD(QDSD&& other) noexcept : mImpl(other.mImpl)
{
    other.mImpl = nullptr;
    countConstruction();
}

inline QDSD::~QDSD()
{
    qdsd::sQDSDNetObjects.fetch_sub(1, std::memory_order_relaxed);
    Impl::release(mImpl);
}

inline void QDSD::assign(const QDSD& other)
{
    // Acquired before the old pointer is released, so assigning a value to itself, or a member to
    // the map that holds it, cannot free the implementation on the way.
    Impl::acquire(other.mImpl);
    Impl::reset(mImpl, other.mImpl);
}

inline QDSD& QDSD::operator=(QDSD&& other) noexcept
{
    if (this != &other)
    {
        Impl* taken = other.mImpl;
        // Emptied before the release below, which may destroy the container that other lives in;
        // the use it gave up must not be dropped a second time.
        other.mImpl = nullptr;
        Impl::reset(mImpl, taken);
    }
    return *this;
}

inline void QDSD::clear()
{
    // Leaves this value undefined, not an empty container; values that shared the data keep it.
    Impl::reset(mImpl, nullptr);
}

inline QDSD::Type QDSD::type() const
{
    return mImpl ? mImpl->type() : TypeUndefined;
}

// Builds a map holding one member; converts to a copy of that map wherever a
// QDSD is taken. More members may be chained: QDSDMap("a", 1)("b", 2).
class QDSDMap
{
public:
    template <typename V>
    QDSDMap(const std::string& key, const V& value) : mMap(QDSD::emptyMap())
    {
        // Assignment through operator[] overwrites, so a repeated key ends with the later value,
        // unlike with QDSD::insert().
        mMap[key] = value;
    }

    template <typename V>
    QDSDMap& operator()(const std::string& key, const V& value)
    {
        mMap[key] = value;
        return *this;
    }

    // The result shares the map. Adding a member to this builder later copies the map first, so
    // the value already handed out does not change.
    operator QDSD() const { return mMap; }

private:
    QDSD mMap;
};

namespace qdsd
{
// Ends the recursion once no pairs are left.
inline QDSD& map_(QDSD& target)
{
    return target;
}

// Sets each key, value pair on target in order; a repeated key ends with
// the later value.
template <typename K, typename V, typename... Rest>
QDSD& map_(QDSD& target, const K& key, const V& value, const Rest&... rest)
{
    target[key] = value;
    return map_(target, rest...);
}

template <typename... Pairs>
QDSD map(const Pairs&... pairs)
{
    // An odd number of arguments would leave a key without a value, which is refused at compile
    // time.
    static_assert(sizeof...(Pairs) % 2 == 0, "qdsd::map takes key, value pairs");
    // Starts undefined and becomes a map with the first pair, so a call without arguments returns
    // undefined and not an empty map.
    QDSD result;
    map_(result, pairs...);
    return result;
}

inline QDSD& array_(QDSD& target)
{
    return target;
}

// Appends each value to target in order.
template <typename V, typename... Rest>
QDSD& array_(QDSD& target, const V& value, const Rest&... rest)
{
    // Each argument becomes one element, so a value that is itself an array is nested and not
    // joined on.
    target.append(QDSD(value));
    return array_(target, rest...);
}

// Takes at least one value, so the result is certain to be an array; QDSD::emptyArray() gives one
// without elements.
template <typename V, typename... Rest>
QDSD array(const V& first, const Rest&... rest)
{
    QDSD result;
    result.append(QDSD(first));
    array_(result, rest...);
    return result;
}
} // namespace qdsd

#endif
