/*
 * Implements the QDSD value as a pointer to a virtual Impl, with a subclass for each kind of data.
 * Conversions and lookups go through Impl::safe(), so a null pointer reaches a static undefined
 * object whose base-class defaults answer with empty values. Writes pass the caller's pointer by
 * reference: an unshared object of the right type changes in place, otherwise a new object takes
 * its place in that pointer. Container writes do the same through writableMap() and
 * writableArray(), which first replace a value of another kind by an empty container.
 */
#include "qdsd.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <sstream>
#include <utility>

#include "qddate.h"
#include "qdformat.h"
#include "qdnodeslab.h"
#include "qdsdserializeinternal.h"

namespace qdsd
{
std::atomic<std::int32_t> sQDSDAllocationCount{0};
std::atomic<std::int32_t> sQDSDNetObjects{0};
} // namespace qdsd

// Implementation objects built ever and alive now. Relaxed atomics are enough, since threads only
// add to these totals and order nothing by them.
std::atomic<std::uint32_t> QDSD::Impl::sAllocationCount{0};
std::atomic<std::uint32_t> QDSD::Impl::sOutstandingCount{0};

namespace
{
// The largest index an array accepts. A negative int widened to 64 unsigned bits lands above it,
// so one comparison rejects both cases.
constexpr std::uint64_t MAX_INDEX = 2147483647u;

// One empty map serves every value that is not a map, so its begin and end iterators come from the
// same container, compare equal and make a loop run zero times.
const QDSD::map_t& emptyMapData()
{
    static const QDSD::map_t sEmpty;
    return sEmpty;
}

const QDSD::array_t& emptyArrayData()
{
    static const QDSD::array_t sEmpty;
    return sEmpty;
}

// Truncation toward zero; anything outside 32 signed bits is INT_MIN.
int truncateToInt(double v)
{
    double t = std::trunc(v);
    // The test is negated so that NaN, which fails both comparisons, also takes this branch. As
    // truncation comes first, 2147483647.9 still gives 2147483647, while 2147483648.0 gives
    // INT_MIN.
    if (!(t >= -2147483648.0 && t <= 2147483647.0))
    {
        return static_cast<int>(0x80000000u);
    }
    return static_cast<int>(t);
}

// These are the characters the classic locale counts as white space, which stream extraction skips
// at the start.
bool isStreamSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Recognises a plain decimal number (sign, digits, point, exponent) that
// covers the rest of the text exactly; such text reads the same through
// from_chars as through stream extraction.
bool isPlainDecimal(const char* p, const char* end)
{
    if (p != end && (*p == '+' || *p == '-'))
    {
        ++p;
    }
    // Digits on both sides of the point share one count, so "5." and ".5" pass while "." and a
    // lone sign fail.
    int digits = 0;
    while (p != end && *p >= '0' && *p <= '9')
    {
        ++p;
        ++digits;
    }
    if (p != end && *p == '.')
    {
        ++p;
        while (p != end && *p >= '0' && *p <= '9')
        {
            ++p;
            ++digits;
        }
    }
    if (digits == 0)
    {
        return false;
    }
    if (p != end && (*p == 'e' || *p == 'E'))
    {
        ++p;
        if (p != end && (*p == '+' || *p == '-'))
        {
            ++p;
        }
        int expDigits = 0;
        while (p != end && *p >= '0' && *p <= '9')
        {
            ++p;
            ++expDigits;
        }
        // An exponent mark needs a digit after it: "1e5" and "1e-5" pass, "1e" and "1e+" do not.
        if (expDigits == 0)
        {
            return false;
        }
    }
    return p == end;
}

} // namespace

// Accepts exactly nan or inf in lower case, with at most one sign: "-inf" gives negative infinity,
// while "INF" and "infinity" return false and leave value untouched.
bool qdsd_non_finite_real(std::string_view word, double& value)
{
    bool negative = false;
    if (!word.empty() && (word.front() == '-' || word.front() == '+'))
    {
        negative = word.front() == '-';
        word.remove_prefix(1);
    }
    if (word == "nan")
    {
        value = negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (word == "inf")
    {
        value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    return false;
}

namespace
{

// Text read as a number by stream extraction: the whole text must be the
// number (after leading white space), otherwise 0.0.
double stringToReal(const std::string& text)
{
    const char* p = text.data();
    const char* end = p + text.size();
    while (p != end && isStreamSpace(*p))
    {
        ++p;
    }
    if (isPlainDecimal(p, end))
    {
        // from_chars takes a leading minus but not a leading plus.
        const char* start = (*p == '+') ? p + 1 : p;
        double value = 0.0;
        auto [ptr, ec] = std::from_chars(start, end, value);
        // A number outside the range of double, such as "1e999", reports an error here and goes on
        // to the stream below.
        if (ec == std::errc() && ptr == end)
        {
            return value;
        }
    }

    std::istringstream in(text);
    double value = 0.0;
    in >> value;
    char c;
    // A failed extraction returns what the stream stored, 0 for "abc". After a successful one no
    // character may be left, so "12 " with its trailing space gives 0.0.
    if (!in || !in.get(c))
    {
        return value;
    }
    return 0.0;
}

// Overrides nothing, since the base-class defaults are the behaviour of an undefined value.
class UndefinedImpl : public QDSD::Impl
{
public:
    explicit UndefinedImpl(std::uint32_t useCount) : Impl(useCount) {}
};

// The base of the values built here, which live in node slabs.
class SlabImpl : public QDSD::Impl
{
public:
    static void* operator new(std::size_t size) { return QDNodeSlab::take(size); }
    // release() deletes through an Impl pointer. As the destructor is virtual, the delete operator
    // is looked up in the object's real class and gets that class's size, so the slab is given
    // back the size it handed out.
    static void operator delete(void* memory, std::size_t size) noexcept { QDNodeSlab::give(memory, size); }

protected:
    // The container itself while nothing else holds it; otherwise a private
    // copy of its data, which takes its place in var.
    template <typename Container>
    static Container& unshared(Container& self, QDSD::Impl*& var)
    {
        if (!self.shared())
        {
            return self;
        }
        // Copying the container copies QDSD elements, which only raises their use counts. Nested
        // containers stay shared until they are written themselves.
        Container* copy = new Container(self.mData);
        // This drops var's use of the old container, which lives on because another holder
        // remains.
        reset(var, copy);
        return *copy;
    }
};

class ImplMap;
class ImplArray;

// Holds one scalar of type T. DataRef is the parameter type of the matching base assign(), which
// the override must repeat exactly: by value for bool, int and double, by const reference for the
// rest.
template <QDSD::Type T, typename Data, typename DataRef = const Data&>
class ImplBase : public SlabImpl
{
public:
    explicit ImplBase(Data value) : mValue(std::move(value)) {}

    QDSD::Type type() const override { return T; }

    using QDSD::Impl::assign;
    // Only a value of this same type arrives here; another type goes to a base overload, which
    // replaces the object. A shared object must not change under its other holders, so the base
    // version gives var a new one instead.
    void assign(QDSD::Impl*& var, DataRef value) override
    {
        if (shared())
        {
            QDSD::Impl::assign(var, value);
        }
        else
        {
            mValue = value;
        }
    }

protected:
    Data mValue;
};

class ImplBoolean : public ImplBase<QDSD::TypeBoolean, bool, bool>
{
public:
    using ImplBase::ImplBase;
    bool asBoolean() const override { return mValue; }
    int asInteger() const override { return mValue ? 1 : 0; }
    double asReal() const override { return mValue ? 1.0 : 0.0; }
    // False gives an empty string, which ImplString reads back as false; the text "false" would
    // read as true.
    std::string asString() const override { return mValue ? "true" : std::string(); }
};

class ImplInteger : public ImplBase<QDSD::TypeInteger, int, int>
{
public:
    using ImplBase::ImplBase;
    bool asBoolean() const override { return mValue != 0; }
    int asInteger() const override { return mValue; }
    double asReal() const override { return mValue; }
    std::string asString() const override { return qdformat("%d", mValue); }
};

class ImplReal : public ImplBase<QDSD::TypeReal, double, double>
{
public:
    using ImplBase::ImplBase;
    // NaN compares unequal to 0.0, so it needs its own test to count as false.
    bool asBoolean() const override { return mValue != 0.0 && !std::isnan(mValue); }
    // NaN is caught here to give 0, because truncateToInt() would turn it into INT_MIN.
    int asInteger() const override { return std::isnan(mValue) ? 0 : truncateToInt(mValue); }
    double asReal() const override { return mValue; }
    // The %lg format keeps six significant digits, so the text can lose precision: 1234567.0 gives
    // "1.23457e+06".
    std::string asString() const override { return qdformat("%lg", mValue); }
};

class ImplString : public ImplBase<QDSD::TypeString, std::string>
{
public:
    using ImplBase::ImplBase;
    // Text other than the empty string is true, "0" and "false" included.
    bool asBoolean() const override { return !mValue.empty(); }
    // Goes through the real number, so "3.9" gives 3, "1e3" gives 1000 and "abc" gives 0.
    int asInteger() const override { return truncateToInt(asReal()); }
    double asReal() const override { return stringToReal(mValue); }
    std::string asString() const override { return mValue; }
    QDUUID asUUID() const override { return QDUUID(mValue); }
    QDDate asDate() const override { return QDDate(mValue); }
    QDURI asURI() const override { return QDURI(mValue); }
    const std::string& asStringRef() const override { return mValue; }
    // A string reports its length here, so a size above zero does not prove that a value is a
    // container.
    std::size_t size() const override { return mValue.size(); }
};

// Boolean and number reads keep the base defaults, false and 0, whatever the UUID holds.
class ImplUUID : public ImplBase<QDSD::TypeUUID, QDUUID>
{
public:
    using ImplBase::ImplBase;
    std::string asString() const override { return mValue.asString(); }
    QDUUID asUUID() const override { return mValue; }
};

class ImplDate : public ImplBase<QDSD::TypeDate, QDDate>
{
public:
    using ImplBase::ImplBase;
    // A date more than 2147483647 whole seconds after the epoch no longer fits and gives INT_MIN;
    // asReal() has no such limit.
    int asInteger() const override { return truncateToInt(mValue.secondsSinceEpoch()); }
    double asReal() const override { return mValue.secondsSinceEpoch(); }
    std::string asString() const override { return mValue.asString(); }
    QDDate asDate() const override { return mValue; }
};

class ImplURI : public ImplBase<QDSD::TypeURI, QDURI>
{
public:
    using ImplBase::ImplBase;
    std::string asString() const override { return mValue.asString(); }
    QDURI asURI() const override { return mValue; }
};

class ImplBinary : public ImplBase<QDSD::TypeBinary, QDSD::Binary>
{
public:
    using ImplBase::ImplBase;
    const QDSD::Binary& asBinary() const override { return mValue; }
};

// The base makeArray() is not overridden, so writing to a map as if it were an array drops its
// members and starts an empty array.
class ImplMap : public SlabImpl
{
public:
    ImplMap() = default;
    explicit ImplMap(const QDSD::map_t& data) : mData(data) {}

    QDSD::Impl& makeMap(QDSD::Impl*& var) override { return unshared(*this, var); }

    QDSD::Type type() const override { return QDSD::TypeMap; }
    bool asBoolean() const override { return !mData.empty(); }

    bool has(const std::string& key) const override { return mData.find(key) != mData.end(); }

    // The result shares the stored member's implementation. A missing key and a key holding an
    // undefined value look the same here; has() tells them apart.
    QDSD get(const std::string& key) const override
    {
        auto it = mData.find(key);
        return it != mData.end() ? it->second : QDSD();
    }

    // The keys come out as string values in the map's sorted order.
    QDSD getKeys() const override
    {
        QDSD keys = QDSD::emptyArray();
        for (const auto& member : mData)
        {
            keys.append(member.first);
        }
        return keys;
    }

    // Changes this object without looking at its use count, so the caller must have unshared it
    // first, as QDSD::erase() does through writableMap().
    void erase(const std::string& key) override { mData.erase(key); }

    // A hit refers into the map itself and lasts only while that member exists; a miss refers to
    // the static undefined value.
    const QDSD& ref(const std::string& key) const override
    {
        auto it = mData.find(key);
        return it != mData.end() ? it->second : undef();
    }

    std::size_t size() const override { return mData.size(); }
    QDSD::map_const_iterator beginMap() const override { return mData.begin(); }
    QDSD::map_const_iterator endMap() const override { return mData.end(); }

    void dumpStats() const override
    {
        std::cout << "Map size: " << mData.size() << std::endl;
        std::cout << "QDSD Net Objects: " << qdsd::sQDSDNetObjects.load(std::memory_order_relaxed) << std::endl;
        std::cout << "QDSD allocations: " << qdsd::sQDSDAllocationCount.load(std::memory_order_relaxed)
                  << std::endl;
        std::cout << "QDSD::Impl Net Objects: " << sOutstandingCount.load(std::memory_order_relaxed) << std::endl;
        std::cout << "QDSD::Impl allocations: " << sAllocationCount.load(std::memory_order_relaxed) << std::endl;
        Impl::dumpStats();
    }

    void calcStats(int typeCounts[], int shareCounts[]) const override
    {
        for (const auto& member : mData)
        {
            // An undefined member has no implementation, so safe() lends the static one and the
            // member is counted under TypeUndefined. Nothing remembers visited objects: one string
            // held by two members is counted twice.
            safe(member.second.impl()).calcStats(typeCounts, shareCounts);
        }
        Impl::calcStats(typeCounts, shareCounts);
    }

    // Public so that the QDSD methods can work on the data directly once writableMap() has made it
    // unshared.
    QDSD::map_t mData;
};

class ImplArray : public SlabImpl
{
public:
    ImplArray() = default;
    explicit ImplArray(const QDSD::array_t& data) : mData(data) {}

    QDSD::Impl& makeArray(QDSD::Impl*& var) override { return unshared(*this, var); }

    QDSD::Type type() const override { return QDSD::TypeArray; }
    bool asBoolean() const override { return !mData.empty(); }
    std::size_t size() const override { return mData.size(); }

    // An index past the end gives undefined and does not grow the array; growth belongs to the
    // writing methods of QDSD.
    QDSD get(std::uint64_t index) const override
    {
        return (index <= MAX_INDEX && index < mData.size()) ? mData[index] : QDSD();
    }

    // Later elements move down one place, which changes their indexes and invalidates iterators to
    // them. Like the map version, it relies on the caller to have unshared the array.
    void erase(std::uint64_t index) override
    {
        if (index <= MAX_INDEX && index < mData.size())
        {
            mData.erase(mData.begin() + static_cast<std::ptrdiff_t>(index));
        }
    }

    // A hit refers into the vector, so growing the array or erasing from it can leave the
    // reference dangling.
    const QDSD& ref(std::uint64_t index) const override
    {
        return (index <= MAX_INDEX && index < mData.size()) ? mData[index] : undef();
    }

    QDSD::array_const_iterator beginArray() const override { return mData.begin(); }
    QDSD::array_const_iterator endArray() const override { return mData.end(); }

    void calcStats(int typeCounts[], int shareCounts[]) const override
    {
        for (const auto& element : mData)
        {
            safe(element.impl()).calcStats(typeCounts, shareCounts);
        }
        Impl::calcStats(typeCounts, shareCounts);
    }

    QDSD::array_t mData;
};

// Writable container access: turns the value into a container of the kind
// (copying a shared one) and hands back its data.
ImplMap& writableMap(QDSD::Impl*& var)
{
    // The cast holds because both versions of makeMap() give an ImplMap: the override returns the
    // map or its copy, the base version builds a new one.
    return static_cast<ImplMap&>(QDSD::Impl::safe(var).makeMap(var));
}

ImplArray& writableArray(QDSD::Impl*& var)
{
    return static_cast<ImplArray&>(QDSD::Impl::safe(var).makeArray(var));
}

template <typename ImplT, typename V>
void replaceWith(QDSD::Impl*& var, const V& value)
{
    // The new object copies value before reset() releases the old one, so value may refer to data
    // inside the object being replaced.
    QDSD::Impl::reset(var, new ImplT(value));
}
} // namespace

// The first use belongs to whoever stores the pointer, so the QDSD constructors and reset() take
// it over without calling acquire().
QDSD::Impl::Impl() : mUseCount(1)
{
    sAllocationCount.fetch_add(1, std::memory_order_relaxed);
    sOutstandingCount.fetch_add(1, std::memory_order_relaxed);
}

QDSD::Impl::Impl(std::uint32_t useCount) : mUseCount(useCount)
{
    sAllocationCount.fetch_add(1, std::memory_order_relaxed);
    sOutstandingCount.fetch_add(1, std::memory_order_relaxed);
}

QDSD::Impl::~Impl()
{
    // Only this counter goes down, so the allocation count minus this one is the number of objects
    // destroyed.
    sOutstandingCount.fetch_sub(1, std::memory_order_relaxed);
}

// Reached when the value is not a map, which includes undefined. The old data is dropped, not
// converted. reset() may delete this very object, so nothing after it touches a member.
QDSD::Impl& QDSD::Impl::makeMap(Impl*& var)
{
    Impl* map = new ImplMap;
    reset(var, map);
    return *map;
}

QDSD::Impl& QDSD::Impl::makeArray(Impl*& var)
{
    Impl* array = new ImplArray;
    reset(var, array);
    return *array;
}

// The base overloads serve a write of another type, to an undefined value or to a shared object.
// Each puts a new object into var, and this object may be gone when the call returns.
void QDSD::Impl::assign(Impl*& var, bool v)
{
    replaceWith<ImplBoolean>(var, v);
}

void QDSD::Impl::assign(Impl*& var, int v)
{
    replaceWith<ImplInteger>(var, v);
}

void QDSD::Impl::assign(Impl*& var, double v)
{
    replaceWith<ImplReal>(var, v);
}

void QDSD::Impl::assign(Impl*& var, const std::string& v)
{
    replaceWith<ImplString>(var, v);
}

void QDSD::Impl::assign(Impl*& var, const QDUUID& v)
{
    replaceWith<ImplUUID>(var, v);
}

void QDSD::Impl::assign(Impl*& var, const QDDate& v)
{
    replaceWith<ImplDate>(var, v);
}

void QDSD::Impl::assign(Impl*& var, const QDURI& v)
{
    replaceWith<ImplURI>(var, v);
}

void QDSD::Impl::assign(Impl*& var, const Binary& v)
{
    replaceWith<ImplBinary>(var, v);
}

// The default conversions give an empty value instead of reporting an error, so a caller that must
// tell the difference has to check the type first.
std::string QDSD::Impl::asString() const
{
    return std::string();
}

QDUUID QDSD::Impl::asUUID() const
{
    return QDUUID();
}

QDDate QDSD::Impl::asDate() const
{
    return QDDate();
}

QDURI QDSD::Impl::asURI() const
{
    return QDURI();
}

// The empty result is a static object, so this reference outlives the value it was asked of.
const QDSD::Binary& QDSD::Impl::asBinary() const
{
    static const Binary sEmpty;
    return sEmpty;
}

const std::string& QDSD::Impl::asStringRef() const
{
    static const std::string sEmpty;
    return sEmpty;
}

// Lookups on a value that is not a map answer as an empty map would, so callers may read without
// checking the type.
bool QDSD::Impl::has(const std::string&) const
{
    return false;
}

QDSD QDSD::Impl::get(const std::string&) const
{
    return QDSD();
}

QDSD QDSD::Impl::getKeys() const
{
    return QDSD::emptyArray();
}

// QDSD::erase() turns the value into a map before it calls erase(), so it lands in the ImplMap
// version and not here.
void QDSD::Impl::erase(const std::string&)
{
}

const QDSD& QDSD::Impl::ref(const std::string&) const
{
    return undef();
}

QDSD QDSD::Impl::get(std::uint64_t) const
{
    return QDSD();
}

void QDSD::Impl::erase(std::uint64_t)
{
}

const QDSD& QDSD::Impl::ref(std::uint64_t) const
{
    return undef();
}

QDSD::map_const_iterator QDSD::Impl::beginMap() const
{
    return emptyMapData().end();
}

QDSD::map_const_iterator QDSD::Impl::endMap() const
{
    return emptyMapData().end();
}

QDSD::array_const_iterator QDSD::Impl::beginArray() const
{
    return emptyArrayData().end();
}

QDSD::array_const_iterator QDSD::Impl::endArray() const
{
    return emptyArrayData().end();
}

void QDSD::Impl::dumpStats() const
{
    int typeCounts[TypeQDSDNumTypes] = {};
    int shareCounts[TypeQDSDNumTypes] = {};
    // One walk over this value and everything nested in it fills both tables, which must therefore
    // start at zero.
    calcStats(typeCounts, shareCounts);
    for (int t = 0; t < TypeQDSDNumTypes; ++t)
    {
        std::cout << QDSD::typeString(static_cast<Type>(t)) << " type " << typeCounts[t] << " objects, "
                  << shareCounts[t] << " shared" << std::endl;
    }
}

void QDSD::Impl::calcStats(int typeCounts[], int shareCounts[]) const
{
    int t = type();
    // Keeps a type number outside the tables from writing past their ends.
    if (t < 0 || t >= TypeQDSDNumTypes)
    {
        return;
    }
    ++typeCounts[t];
    if (shared())
    {
        ++shareCounts[t];
    }
}

namespace
{
// Stands for every undefined value; no value points at it, and the only
// writing operations called on it replace the caller's pointer instead.
QDSD::Impl& undefinedImpl()
{
    // Built on first use, so it is ready for values created during static initialisation. Its
    // count stays 0, because safe() lends it without taking a use and no value releases it.
    static UndefinedImpl sUndefined(0);
    return sUndefined;
}
} // namespace

const QDSD::Impl& QDSD::Impl::safe(const Impl* impl)
{
    return impl ? *impl : undefinedImpl();
}

QDSD::Impl& QDSD::Impl::safe(Impl* impl)
{
    return impl ? *impl : undefinedImpl();
}

const QDSD& QDSD::Impl::undef()
{
    // A single long-lived object lets a lookup that finds nothing still return a reference.
    static const QDSD sUndef;
    return sUndef;
}

QDSD::QDSD(bool v) : mImpl(new ImplBoolean(v))
{
    countConstruction();
}

QDSD::QDSD(int v) : mImpl(new ImplInteger(v))
{
    countConstruction();
}

QDSD::QDSD(double v) : mImpl(new ImplReal(v))
{
    countConstruction();
}

QDSD::QDSD(const QDUUID& v) : mImpl(new ImplUUID(v))
{
    countConstruction();
}

// Taken by value and moved onward, so a temporary string is stored without copying its text.
QDSD::QDSD(std::string v) : mImpl(new ImplString(std::move(v)))
{
    countConstruction();
}

// Null gives an empty string, which is a defined value and not the same as undefined.
QDSD::QDSD(const char* v) : mImpl(new ImplString(v ? std::string(v) : std::string()))
{
    countConstruction();
}

QDSD::QDSD(const QDDate& v) : mImpl(new ImplDate(v))
{
    countConstruction();
}

QDSD::QDSD(const QDURI& v) : mImpl(new ImplURI(v))
{
    countConstruction();
}

QDSD::QDSD(Binary v) : mImpl(new ImplBinary(std::move(v)))
{
    countConstruction();
}

// mImpl is passed by reference to the object it points at, because that object may have to be
// replaced. An unshared boolean is overwritten where it is; anything else leaves a new object in
// mImpl.
void QDSD::assign(bool v)
{
    Impl::safe(mImpl).assign(mImpl, v);
}

void QDSD::assign(int v)
{
    Impl::safe(mImpl).assign(mImpl, v);
}

void QDSD::assign(double v)
{
    Impl::safe(mImpl).assign(mImpl, v);
}

void QDSD::assign(const std::string& v)
{
    Impl::safe(mImpl).assign(mImpl, v);
}

void QDSD::assign(const char* v)
{
    // The temporary string holds its own copy of the text, so v may point into the string this
    // value already has.
    assign(v ? std::string(v) : std::string());
}

void QDSD::assign(const QDUUID& v)
{
    Impl::safe(mImpl).assign(mImpl, v);
}

void QDSD::assign(const QDDate& v)
{
    Impl::safe(mImpl).assign(mImpl, v);
}

void QDSD::assign(const QDURI& v)
{
    Impl::safe(mImpl).assign(mImpl, v);
}

void QDSD::assign(const Binary& v)
{
    Impl::safe(mImpl).assign(mImpl, v);
}

std::string QDSD::typeString(Type type)
{
    // The names stand in the order of the Type numbers. A new type needs its name at the same
    // position, or the padded entry would be a null pointer.
    static const char* const sNames[TypeQDSDNumTypes] = {"Undefined", "Boolean", "Integer", "Real",
                                                         "String",    "UUID",    "Date",    "URI",
                                                         "Binary",    "Map",     "Array"};
    int t = static_cast<int>(type);
    if (t >= 0 && t < TypeQDSDNumTypes)
    {
        return sNames[t];
    }
    return "** invalid type value " + std::to_string(t);
}

bool QDSD::asBoolean() const
{
    return Impl::safe(mImpl).asBoolean();
}

int QDSD::asInteger() const
{
    return Impl::safe(mImpl).asInteger();
}

double QDSD::asReal() const
{
    return Impl::safe(mImpl).asReal();
}

std::string QDSD::asString() const
{
    return Impl::safe(mImpl).asString();
}

QDUUID QDSD::asUUID() const
{
    return Impl::safe(mImpl).asUUID();
}

QDDate QDSD::asDate() const
{
    return Impl::safe(mImpl).asDate();
}

QDURI QDSD::asURI() const
{
    return Impl::safe(mImpl).asURI();
}

const QDSD::Binary& QDSD::asBinary() const
{
    return Impl::safe(mImpl).asBinary();
}

const std::string& QDSD::asStringRef() const
{
    return Impl::safe(mImpl).asStringRef();
}

QDSD QDSD::emptyMap()
{
    QDSD v;
    // v is still undefined, so there is no old implementation to release and the pointer can be
    // set directly.
    v.mImpl = new ImplMap;
    return v;
}

bool QDSD::has(const std::string& key) const
{
    return Impl::safe(mImpl).has(key);
}

QDSD QDSD::get(const std::string& key) const
{
    return Impl::safe(mImpl).get(key);
}

// A key that is already present keeps its value: inserting 1 and then 2 under "a" leaves 1. Use
// operator[] to overwrite.
void QDSD::insert(const std::string& key, const QDSD& value)
{
    if (mImpl && !mImpl->shared() && mImpl->type() == TypeMap)
    {
        // Stays this very map, so the value is not freed on the way.
        QDSD::map_t& data = static_cast<ImplMap*>(mImpl)->mData;
        data.try_emplace(data.end(), key, value);
        return;
    }
    // The value may live inside this one, which the conversion to a map can free.
    QDSD keep(value);
    // Readers and copies add keys in order, so the end is the likely place.
    QDSD::map_t& data = writableMap(mImpl).mData;
    data.try_emplace(data.end(), key, std::move(keep));
}

// Returns this value, not the member, so that calls can be chained. Like insert(), it leaves an
// existing key alone.
QDSD& QDSD::with(const std::string& key, const QDSD& value)
{
    insert(key, value);
    return *this;
}

// Converts even when there is nothing to erase: a string or an undefined value ends up as an empty
// map.
void QDSD::erase(const std::string& key)
{
    writableMap(mImpl).erase(key);
}

// This is a write even if the result is only read: a missing key is added as undefined, and a
// value of another kind becomes a map. Sharing is checked at this call only, so take the reference
// afresh after copying the value.
QDSD& QDSD::operator[](const std::string& key)
{
    return writableMap(mImpl).mData[key];
}

// Adds and converts nothing; a missing key or a value that is not a map gives the static undefined
// value.
const QDSD& QDSD::operator[](const std::string& key) const
{
    return Impl::safe(mImpl).ref(key);
}

QDSD& QDSD::operator[](const char* key)
{
    return (*this)[std::string(key)];
}

const QDSD& QDSD::operator[](const char* key) const
{
    return (*this)[std::string(key)];
}

// Counts as a write, so a shared map is copied here. Whichever of beginMap() and endMap() comes
// first does the copying; the second finds the map unshared, so both iterators belong to the same
// container.
QDSD::map_iterator QDSD::beginMap()
{
    return writableMap(mImpl).mData.begin();
}

QDSD::map_iterator QDSD::endMap()
{
    return writableMap(mImpl).mData.end();
}

QDSD::map_const_iterator QDSD::beginMap() const
{
    return Impl::safe(mImpl).beginMap();
}

QDSD::map_const_iterator QDSD::endMap() const
{
    return Impl::safe(mImpl).endMap();
}

QDSD QDSD::emptyArray()
{
    QDSD v;
    v.mImpl = new ImplArray;
    return v;
}

// Counts map members, array elements or the characters of a string. Other kinds give 0, binary
// data included.
std::size_t QDSD::size() const
{
    return Impl::safe(mImpl).size();
}

QDSD QDSD::get(int index) const
{
    // Sign extension turns -1 into 18446744073709551615, which the array rejects as above
    // MAX_INDEX.
    return Impl::safe(mImpl).get(static_cast<std::uint64_t>(static_cast<std::int64_t>(index)));
}

void QDSD::set(int index, const QDSD& value)
{
    // value may be an element of this array, which the steps below can free or move. If it is this
    // array itself, the extra use forces a copy, so the old array is stored and not a cycle.
    QDSD keep(value);
    array_t& data = writableArray(mImpl).mData;
    // Tested after the conversion, so a negative index stores nothing but still turns a value of
    // another kind into an empty array.
    if (index < 0)
    {
        return;
    }
    std::size_t at = static_cast<std::size_t>(index);
    if (at >= data.size())
    {
        // The gap is filled with undefined values: setting index 3 in an array of one element
        // gives four, with 1 and 2 undefined.
        data.resize(at + 1);
    }
    data[at] = std::move(keep);
}

void QDSD::insert(int index, const QDSD& value)
{
    QDSD keep(value);
    array_t& data = writableArray(mImpl).mData;
    if (index < 0)
    {
        return;
    }
    std::size_t at = static_cast<std::size_t>(index);
    if (at >= data.size())
    {
        data.resize(at + 1);
    }
    // Elements from this position on move up one place: inserting v at 1 in [a, b] gives [a, v,
    // b].
    data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), std::move(keep));
}

QDSD& QDSD::append(const QDSD& value)
{
    QDSD keep(value);
    array_t& data = writableArray(mImpl).mData;
    data.push_back(std::move(keep));
    // Returns the stored element and not this value, so a chained call works on the element. The
    // next append may move the elements and invalidate the reference.
    return data.back();
}

// An index outside the array erases nothing, yet the value is still unshared or converted first.
void QDSD::erase(int index)
{
    writableArray(mImpl).erase(static_cast<std::uint64_t>(static_cast<std::int64_t>(index)));
}

QDSD& QDSD::refIndex(std::uint64_t index)
{
    array_t& data = writableArray(mImpl).mData;
    if (index > MAX_INDEX)
    {
        // The caller must receive a writable element, so the index is replaced and not refused.
        // This also bounds the growth below.
        index = 0;
    }
    if (index >= data.size())
    {
        // Writing to index 4 of an empty array makes five undefined elements. Growth can move the
        // existing ones, which invalidates references from earlier calls.
        data.resize(index + 1);
    }
    return data[index];
}

// Reading does not grow the array; an index past the end gives the static undefined value.
const QDSD& QDSD::refIndex(std::uint64_t index) const
{
    return Impl::safe(mImpl).ref(index);
}

// As with beginMap(), this is a write: it copies a shared array and replaces a value of another
// kind by an empty one.
QDSD::array_iterator QDSD::beginArray()
{
    return writableArray(mImpl).mData.begin();
}

QDSD::array_iterator QDSD::endArray()
{
    return writableArray(mImpl).mData.end();
}

QDSD::array_const_iterator QDSD::beginArray() const
{
    return Impl::safe(mImpl).beginArray();
}

QDSD::array_const_iterator QDSD::endArray() const
{
    return Impl::safe(mImpl).endArray();
}

// Reverse iteration has no const form, so it unshares the array even when the elements are only
// read.
QDSD::reverse_array_iterator QDSD::rbeginArray()
{
    return writableArray(mImpl).mData.rbegin();
}

QDSD::reverse_array_iterator QDSD::rendArray()
{
    return writableArray(mImpl).mData.rend();
}
