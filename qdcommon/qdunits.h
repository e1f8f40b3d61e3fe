#ifndef QD_QDUNITS_H
#define QD_QDUNITS_H

// Unit tags for quantities.
namespace QDUnits
{
struct Seconds
{
};
struct Milliseconds
{
};
struct Microseconds
{
};
struct Bytes
{
};
} // namespace QDUnits

// A quantity of UNIT held in STORAGE that converts implicitly to and from its
// storage type.
template <typename STORAGE, typename UNIT> class QDUnitImplicit
{
public:
    using storage_t = STORAGE;
    using unit_t = UNIT;

    constexpr QDUnitImplicit(STORAGE value = STORAGE()) : mValue(value) {}
    constexpr operator STORAGE() const { return mValue; }
    constexpr STORAGE value() const { return mValue; }
    constexpr void value(STORAGE value) { mValue = value; }

private:
    STORAGE mValue;
};

#endif
