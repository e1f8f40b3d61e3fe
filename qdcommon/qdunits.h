#ifndef QD_QDUNITS_H
#define QD_QDUNITS_H

#include <type_traits>

// Unit tags for quantities. Each unit names its dimension, its size relative
// to the dimension's base unit and its label; units of one dimension convert
// into each other by the ratio of their scales.
namespace QDUnits
{
struct Time
{
};
struct Memory
{
};
struct Fraction
{
};
struct Length
{
};
struct TriangleCount
{
};

struct Seconds
{
    using dimension = Time;
    static constexpr double scale = 1.0;
    static constexpr const char* label = "s";
};
struct Milliseconds
{
    using dimension = Time;
    static constexpr double scale = 1e-3;
    static constexpr const char* label = "ms";
};
struct Microseconds
{
    using dimension = Time;
    static constexpr double scale = 1e-6;
    static constexpr const char* label = "us";
};
struct Bytes
{
    using dimension = Memory;
    static constexpr double scale = 1.0;
    static constexpr const char* label = "B";
};
struct Kilobytes
{
    using dimension = Memory;
    static constexpr double scale = 1024.0;
    static constexpr const char* label = "KB";
};
struct Megabytes
{
    using dimension = Memory;
    static constexpr double scale = 1024.0 * 1024.0;
    static constexpr const char* label = "MB";
};
struct Gigabytes
{
    using dimension = Memory;
    static constexpr double scale = 1024.0 * 1024.0 * 1024.0;
    static constexpr const char* label = "GB";
};
struct Ratio
{
    using dimension = Fraction;
    static constexpr double scale = 1.0;
    static constexpr const char* label = "";
};
struct Percent
{
    using dimension = Fraction;
    static constexpr double scale = 0.01;
    static constexpr const char* label = "%";
};
struct Meters
{
    using dimension = Length;
    static constexpr double scale = 1.0;
    static constexpr const char* label = "m";
};
struct Triangles
{
    using dimension = TriangleCount;
    static constexpr double scale = 1.0;
    static constexpr const char* label = "tris";
};
struct Kilotriangles
{
    using dimension = TriangleCount;
    static constexpr double scale = 1000.0;
    static constexpr const char* label = "ktris";
};

template <typename A, typename B>
inline constexpr bool same_dimension_v = std::is_same_v<typename A::dimension, typename B::dimension>;
} // namespace QDUnits

// A quantity of UNIT held in STORAGE. Built from a quantity of another unit of
// the same dimension it scales the value (2 s become 2000 ms).
template <typename STORAGE, typename UNIT> class QDUnit
{
public:
    using storage_t = STORAGE;
    using unit_t = UNIT;

    constexpr QDUnit(STORAGE value = STORAGE()) : mValue(value) {}

    template <typename OTHER_STORAGE, typename OTHER_UNIT>
    requires QDUnits::same_dimension_v<UNIT, OTHER_UNIT>
    constexpr QDUnit(const QDUnit<OTHER_STORAGE, OTHER_UNIT>& other)
        : mValue(static_cast<STORAGE>(convert(other.value(), OTHER_UNIT::scale)))
    {
    }

    constexpr STORAGE value() const { return mValue; }
    constexpr void value(STORAGE value) { mValue = value; }

    // The value expressed in another unit of the same dimension.
    template <typename OTHER_UNIT>
    requires QDUnits::same_dimension_v<UNIT, OTHER_UNIT>
    constexpr STORAGE valueInUnits() const
    {
        return static_cast<STORAGE>(static_cast<double>(mValue) * UNIT::scale / OTHER_UNIT::scale);
    }

    static constexpr const char* getUnitLabel() { return UNIT::label; }

    constexpr QDUnit& operator+=(const QDUnit& other)
    {
        mValue += other.mValue;
        return *this;
    }
    constexpr QDUnit& operator-=(const QDUnit& other)
    {
        mValue -= other.mValue;
        return *this;
    }
    constexpr friend bool operator==(const QDUnit& a, const QDUnit& b) { return a.mValue == b.mValue; }
    constexpr friend bool operator<(const QDUnit& a, const QDUnit& b) { return a.mValue < b.mValue; }

private:
    template <typename V> static constexpr double convert(V value, double from_scale)
    {
        if (from_scale == UNIT::scale)
            return static_cast<double>(value);
        return static_cast<double>(value) * from_scale / UNIT::scale;
    }

    STORAGE mValue;
};

// A QDUnit that also converts implicitly to and from its storage type.
template <typename STORAGE, typename UNIT> class QDUnitImplicit : public QDUnit<STORAGE, UNIT>
{
public:
    using QDUnit<STORAGE, UNIT>::QDUnit;
    constexpr QDUnitImplicit(STORAGE value = STORAGE()) : QDUnit<STORAGE, UNIT>(value) {}
    constexpr QDUnitImplicit(const QDUnit<STORAGE, UNIT>& other) : QDUnit<STORAGE, UNIT>(other) {}
    constexpr operator STORAGE() const { return this->value(); }
};

namespace QDUnits
{
template <typename T> struct is_unit : std::false_type
{
};
template <typename S, typename U> struct is_unit<QDUnit<S, U>> : std::true_type
{
};
template <typename S, typename U> struct is_unit<QDUnitImplicit<S, U>> : std::true_type
{
};
template <typename T> inline constexpr bool is_unit_v = is_unit<std::remove_cvref_t<T>>::value;

// The label of a statistic's value type: the unit's label, or "" for plain
// numbers and flags.
template <typename T> constexpr const char* label_of()
{
    if constexpr (is_unit_v<T>)
        return std::remove_cvref_t<T>::unit_t::label;
    else
        return "";
}

// A value given in any unit (or none) as a double in the unit of T: scaled
// between units of one dimension, flags as 1 or 0, plain numbers as they are.
template <typename T, typename V> constexpr double to_value_in(const V& value)
{
    using VT = std::remove_cvref_t<V>;
    if constexpr (is_unit_v<VT>)
    {
        if constexpr (is_unit_v<T>)
        {
            using From = typename VT::unit_t;
            using To = typename std::remove_cvref_t<T>::unit_t;
            if constexpr (same_dimension_v<From, To>)
                return static_cast<double>(value.value()) * From::scale / To::scale;
            else
                return static_cast<double>(value.value());
        }
        else
        {
            return static_cast<double>(value.value());
        }
    }
    else if constexpr (std::is_same_v<VT, bool>)
    {
        return value ? 1.0 : 0.0;
    }
    else
    {
        return static_cast<double>(value);
    }
}
} // namespace QDUnits

#endif
