#ifndef QD_QDTRACE_H
#define QD_QDTRACE_H

#include "qdinstancetracker.h"
#include "qdtimer.h"
#include "qdtraceaccumulators.h"
#include "qdtracethreadrecorder.h"
#include "qdunits.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace QDTrace
{

// A named statistic.
class StatBase
{
public:
    // A null description is taken as "".
    StatBase(const char* name, const char* description);
    virtual ~StatBase();
    StatBase(const StatBase&) = delete;
    StatBase& operator=(const StatBase&) = delete;

    virtual const char* getUnitLabel() const { return ""; }
    const std::string& getName() const { return mName; }
    const std::string& getDescription() const { return mDescription; }

private:
    std::string mName;
    std::string mDescription;
};

// A statistic of one kind: it owns one slot, the same in every buffer of its
// kind, and is found by name through its instance tracker. Names are unique
// per kind.
template <typename ACC> class StatType : public StatBase, public QDInstanceTracker<StatType<ACC>, std::string>
{
public:
    using accumulator_t = ACC;

    StatType(const char* name, const char* description = nullptr)
        : StatBase(name, description), QDInstanceTracker<StatType<ACC>, std::string>(name ? name : ""),
          mAccumulatorIndex(AccumulatorBuffer<ACC>::reserveSlot())
    {
    }

    std::uint64_t getIndex() const { return mAccumulatorIndex; }

private:
    std::uint64_t mAccumulatorIndex;
};

// A quantity that only adds up; T is the unit of its values (or a plain
// number type).
template <typename T = double> class CountStatHandle : public StatType<CountAccumulator>
{
public:
    using value_t = T;
    CountStatHandle(const char* name, const char* description = nullptr) : StatType(name, description) {}
    const char* getUnitLabel() const override { return QDUnits::label_of<T>(); }
};

// A level that holds until the next sample.
template <typename T = double> class SampleStatHandle : public StatType<SampleAccumulator>
{
public:
    using value_t = T;
    SampleStatHandle(const char* name, const char* description = nullptr) : StatType(name, description) {}
    const char* getUnitLabel() const override { return QDUnits::label_of<T>(); }
};

// Discrete, equally weighted measurements.
template <typename T = double> class EventStatHandle : public StatType<EventAccumulator>
{
public:
    using value_t = T;
    EventStatHandle(const char* name, const char* description = nullptr) : StatType(name, description) {}
    const char* getUnitLabel() const override { return QDUnits::label_of<T>(); }
};

// Bytes in use, counted through claims and disclaims; read in kilobytes.
class MemStatHandle : public StatType<MemAccumulator>
{
public:
    explicit MemStatHandle(const char* name) : StatType(name, nullptr) {}
    const char* getUnitLabel() const override { return "KB"; }
};

// The framework's own memory.
extern MemStatHandle gTraceMemStat;

template <typename T, typename VALUE> void addCount(CountStatHandle<T>& stat, const VALUE& value)
{
    double v = QDUnits::to_value_in<T>(value);
    AccumulatorBuffer<CountAccumulator>::write(stat.getIndex(), [v](CountAccumulator& acc) { acc.add(v); });
}

template <typename T, typename VALUE> void sample(SampleStatHandle<T>& stat, const VALUE& value)
{
    double v = QDUnits::to_value_in<T>(value);
    double now = QDTimer::getTotalSeconds();
    AccumulatorBuffer<SampleAccumulator>::write(stat.getIndex(),
                                                [v, now](SampleAccumulator& acc) { acc.sample(v, now); });
}

template <typename T, typename VALUE> void record(EventStatHandle<T>& stat, const VALUE& value)
{
    double v = QDUnits::to_value_in<T>(value);
    AccumulatorBuffer<EventAccumulator>::write(stat.getIndex(),
                                               [v](EventAccumulator& acc) { acc.record(v); });
}

namespace detail
{
// The bytes a value stands for: the pointee of a pointer (none for null), a
// byte count given as an unsigned integer, or the value's own size.
template <typename VALUE> std::size_t footprint(const VALUE& value)
{
    if constexpr (std::is_pointer_v<VALUE>)
    {
        using pointee = std::remove_cv_t<std::remove_pointer_t<VALUE>>;
        if constexpr (std::is_void_v<pointee> || std::is_function_v<pointee>)
            return 0;
        else
            return value ? sizeof(pointee) : 0;
    }
    else if constexpr (std::is_integral_v<VALUE> && std::is_unsigned_v<VALUE> && !std::is_same_v<VALUE, bool>)
    {
        return static_cast<std::size_t>(value);
    }
    else
    {
        return sizeof(VALUE);
    }
}

void claim_bytes(MemStatHandle& stat, std::size_t bytes);
void disclaim_bytes(MemStatHandle& stat, std::size_t bytes);
} // namespace detail

template <typename VALUE> void claim_alloc(MemStatHandle& stat, const VALUE& value)
{
    std::size_t bytes = detail::footprint(value);
    if (bytes)
        detail::claim_bytes(stat, bytes);
}

template <typename VALUE> void disclaim_alloc(MemStatHandle& stat, const VALUE& value)
{
    std::size_t bytes = detail::footprint(value);
    if (bytes)
        detail::disclaim_bytes(stat, bytes);
}

} // namespace QDTrace

#endif
