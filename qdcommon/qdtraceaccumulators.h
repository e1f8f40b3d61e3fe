#ifndef QD_QDTRACEACCUMULATORS_H
#define QD_QDTRACEACCUMULATORS_H

#include "qdrefcount.h"
#include "qdthreadlocalsingletonpointer.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <new>

namespace QDTrace
{

class BlockTimerStatHandle;

// How data being added relate in time to the data already held.
enum EBufferAppendType
{
    // A later stretch of the same timeline: its last value supersedes ours.
    APPEND_FOLLOWING = 0,
    // Gathered at the same time on another thread: our last value stays.
    APPEND_CONCURRENT = 1
};

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr float NaNf = std::numeric_limits<float>::quiet_NaN();

// The combined sum of squared deviations of two parts with weights w1, w2 and
// means m1, m2; a part of weight 0 contributes nothing.
double combine_sum_of_squares(double s1, double s2, double m1, double m2, double w1, double w2);

// A quantity that only adds up.
struct CountAccumulator
{
    double mSum = 0.0;
    std::int32_t mNumSamples = 0;

    void add(double value)
    {
        mSum += value;
        ++mNumSamples;
    }
    void addSamples(const CountAccumulator& other, EBufferAppendType type);
    void reset(const CountAccumulator* other);

    double getSum() const { return mSum; }
    std::int32_t getSampleCount() const { return mNumSamples; }
    bool hasValue() const { return true; }
};

// A level that holds until the next sample, weighted by the time it held.
struct SampleAccumulator
{
    double mSum = 0.0;
    double mLastValue = NaN;
    double mMean = NaN;
    double mSumOfSquares = 0.0;
    double mLastSampleTimeStamp = 0.0;
    double mTotalSamplingTime = 0.0;
    float mMin = NaNf;
    float mMax = NaNf;
    std::int32_t mNumSamples = 0;
    bool mHasValue = false;

    // A sample of value taken at now (seconds on the total-seconds clock).
    void sample(double value, double now);
    // Integrates the last value up to now.
    void sync(double now);
    void addSamples(const SampleAccumulator& other, EBufferAppendType type);
    void reset(const SampleAccumulator* other, double now);

    bool hasValue() const { return mHasValue; }
    std::int32_t getSampleCount() const { return mNumSamples; }
    double getLastValue() const { return mLastValue; }
    double getMean() const { return mMean; }
};

// Discrete, equally weighted measurements.
struct EventAccumulator
{
    double mSum = 0.0;
    double mLastValue = NaN;
    double mMean = NaN;
    double mSumOfSquares = 0.0;
    float mMin = NaNf;
    float mMax = NaNf;
    std::int32_t mNumSamples = 0;

    void record(double value);
    void addSamples(const EventAccumulator& other, EBufferAppendType type);
    void reset(const EventAccumulator* other);

    bool hasValue() const { return mNumSamples > 0; }
    std::int32_t getSampleCount() const { return mNumSamples; }
    double getLastValue() const { return mLastValue; }
    double getMean() const { return mMean; }
};

// A byte total moved by allocations and deallocations.
struct MemAccumulator
{
    SampleAccumulator mSize;
    EventAccumulator mAllocations;
    CountAccumulator mDeallocations;

    void claim(double bytes, double now);
    void disclaim(double bytes, double now);
    void sync(double now) { mSize.sync(now); }
    void addSamples(const MemAccumulator& other, EBufferAppendType type, double now);
    void reset(const MemAccumulator* other, double now);

    bool hasValue() const { return mSize.hasValue(); }
};

// Clock counts of one timed block on one thread, with the block's place in
// the timer tree.
struct TimeBlockAccumulator
{
    // Seconds, once the counts are divided by the clock rate.
    using value_t = double;

    // Other readings of the same slot: the number of closed scopes, and the
    // time spent in the block outside its nested scopes.
    struct CallCountFacet
    {
        using value_t = std::uint32_t;
    };
    struct SelfTimeFacet
    {
        using value_t = double;
    };

    std::uint64_t mTotalTimeCounter = 0;
    std::uint64_t mSelfTimeCounter = 0;
    std::uint32_t mCalls = 0;
    BlockTimerStatHandle* mParent = nullptr;
    BlockTimerStatHandle* mLastCaller = nullptr;
    std::uint16_t mActiveCount = 0;
    bool mMoveUpTree = false;

    void addSamples(const TimeBlockAccumulator& other, EBufferAppendType type);
    void reset(const TimeBlockAccumulator* other);

    bool hasValue() const { return true; }
};

namespace detail
{
// Storage of accumulator arrays, 32-byte aligned.
void* allocate_slots(std::size_t bytes);
void free_slots(void* storage);

// The shared default buffers of every kind are guarded by one lock: threads
// without a recorder write into them concurrently.
std::mutex& default_buffer_mutex();

// QDTimer::getTotalSeconds().
double now();
} // namespace detail

// One accumulator per statistic of a kind, indexed by the statistic's slot.
template <typename ACC> class AccumulatorBuffer : public QDRefCount
{
public:
    // Sized to the statistics registered so far and started from the values
    // written into the default buffer.
    AccumulatorBuffer();
    AccumulatorBuffer(const AccumulatorBuffer& other);
    AccumulatorBuffer& operator=(const AccumulatorBuffer&) = delete;
    ~AccumulatorBuffer() override;

    ACC& operator[](std::size_t index) { return mStorage[index]; }
    const ACC& operator[](std::size_t index) const { return mStorage[index]; }
    // The slot of index, or null when this buffer is too small for it.
    const ACC* find(std::size_t index) const { return index < mStorageSize ? mStorage + index : nullptr; }
    ACC* find(std::size_t index) { return index < mStorageSize ? mStorage + index : nullptr; }
    std::size_t size() const { return mStorageSize; }

    // Grows to n slots (never shrinks); the default buffer follows.
    void resize(std::size_t n);
    // Every slot to its initial values, or reset from the same slot of other;
    // levels restart their timing at now (seconds on the total-seconds clock).
    void reset(const AccumulatorBuffer* other, double now);
    void reset(const AccumulatorBuffer* other = nullptr) { reset(other, detail::now()); }
    void addSamples(const AccumulatorBuffer& other, EBufferAppendType type, double now);
    void sync(double now);

    void makeCurrent();
    static void clearCurrent();
    bool isCurrent() const { return QDThreadLocalSingletonPointer<ACC>::getInstance() == mStorage; }

    static AccumulatorBuffer& getDefaultBuffer();
    static std::size_t getNumIndices();
    // Takes the next slot index for a new statistic of this kind.
    static std::size_t reserveSlot();

    // Runs write on the calling thread's current slot of index, or on the
    // default buffer's slot (under its lock) when the thread has no current
    // storage of this kind or its storage predates the statistic.
    template <typename WRITE> static void write(std::size_t index, WRITE&& write);

    static inline std::size_t sNextStorageSlot = 0;
    static inline AccumulatorBuffer* sDefaultBuffer = nullptr;

private:
    struct DefaultTag
    {
    };
    AccumulatorBuffer(DefaultTag, std::size_t slots);

    static AccumulatorBuffer& defaultBufferLocked();
    void growStorage(std::size_t n);

    ACC* mStorage = nullptr;
    std::size_t mStorageSize = 0;

    static inline thread_local std::size_t tCurrentSize = 0;
};

// One accumulator buffer of each kind.
class AccumulatorBufferGroup : public QDRefCount
{
public:
    AccumulatorBufferGroup();
    AccumulatorBufferGroup(const AccumulatorBufferGroup& other);
    AccumulatorBufferGroup& operator=(const AccumulatorBufferGroup&) = delete;
    ~AccumulatorBufferGroup() override;

    void makeCurrent();
    static void clearCurrent();
    bool isCurrent() const;

    void append(const AccumulatorBufferGroup& other);
    void merge(const AccumulatorBufferGroup& other);
    void reset(const AccumulatorBufferGroup* other = nullptr);
    void sync();
    void handOffTo(AccumulatorBufferGroup& other) const;

    AccumulatorBuffer<CountAccumulator> mCounts;
    AccumulatorBuffer<SampleAccumulator> mSamples;
    AccumulatorBuffer<EventAccumulator> mEvents;
    AccumulatorBuffer<TimeBlockAccumulator> mStackTimers;
    AccumulatorBuffer<MemAccumulator> mMemStats;

private:
    void claimSizes(bool claim);
};

namespace detail
{
template <typename ACC> void reset_slot(ACC& slot, const ACC* other, double now)
{
    if constexpr (requires { slot.reset(other, now); })
        slot.reset(other, now);
    else
        slot.reset(other);
}

template <typename ACC> void add_slot(ACC& slot, const ACC& other, EBufferAppendType type, double now)
{
    if constexpr (requires { slot.addSamples(other, type, now); })
        slot.addSamples(other, type, now);
    else
        slot.addSamples(other, type);
}
} // namespace detail

template <typename ACC> AccumulatorBuffer<ACC>::AccumulatorBuffer(DefaultTag, std::size_t slots)
{
    growStorage(slots);
}

template <typename ACC> AccumulatorBuffer<ACC>::AccumulatorBuffer()
{
    std::lock_guard<std::mutex> lock(detail::default_buffer_mutex());
    AccumulatorBuffer& def = defaultBufferLocked();
    growStorage(sNextStorageSlot);
    for (std::size_t i = 0; i < sNextStorageSlot && i < def.mStorageSize; ++i)
        mStorage[i] = def.mStorage[i];
}

template <typename ACC>
AccumulatorBuffer<ACC>::AccumulatorBuffer(const AccumulatorBuffer& other) : QDRefCount()
{
    std::size_t slots;
    {
        std::lock_guard<std::mutex> lock(detail::default_buffer_mutex());
        slots = sNextStorageSlot;
    }
    growStorage(slots);
    for (std::size_t i = 0; i < slots && i < other.mStorageSize; ++i)
        mStorage[i] = other.mStorage[i];
}

template <typename ACC> AccumulatorBuffer<ACC>::~AccumulatorBuffer()
{
    if (mStorage && isCurrent())
        clearCurrent();
    detail::free_slots(mStorage);
}

template <typename ACC> void AccumulatorBuffer<ACC>::growStorage(std::size_t n)
{
    if (n <= mStorageSize && mStorage)
        return;
    std::size_t slots = n > mStorageSize ? n : mStorageSize;
    ACC* storage = static_cast<ACC*>(detail::allocate_slots((slots ? slots : 1) * sizeof(ACC)));
    for (std::size_t i = 0; i < slots; ++i)
        new (storage + i) ACC();
    for (std::size_t i = 0; i < mStorageSize; ++i)
        storage[i] = mStorage[i];
    bool current = mStorage && isCurrent();
    detail::free_slots(mStorage);
    mStorage = storage;
    mStorageSize = slots;
    if (current)
        makeCurrent();
}

template <typename ACC> void AccumulatorBuffer<ACC>::resize(std::size_t n)
{
    std::lock_guard<std::mutex> lock(detail::default_buffer_mutex());
    growStorage(n);
    if (this != sDefaultBuffer && sNextStorageSlot < n)
        defaultBufferLocked().growStorage(n);
}

template <typename ACC> void AccumulatorBuffer<ACC>::reset(const AccumulatorBuffer* other, double now)
{
    for (std::size_t i = 0; i < mStorageSize; ++i)
        detail::reset_slot(mStorage[i], other ? other->find(i) : nullptr, now);
}

template <typename ACC>
void AccumulatorBuffer<ACC>::addSamples(const AccumulatorBuffer& other, EBufferAppendType type, double now)
{
    std::size_t n = mStorageSize < other.mStorageSize ? mStorageSize : other.mStorageSize;
    for (std::size_t i = 0; i < n; ++i)
        detail::add_slot(mStorage[i], other.mStorage[i], type, now);
}

template <typename ACC> void AccumulatorBuffer<ACC>::sync(double now)
{
    if constexpr (requires(ACC a) { a.sync(now); })
    {
        for (std::size_t i = 0; i < mStorageSize; ++i)
            mStorage[i].sync(now);
    }
}

template <typename ACC> void AccumulatorBuffer<ACC>::makeCurrent()
{
    QDThreadLocalSingletonPointer<ACC>::setInstance(mStorage);
    tCurrentSize = mStorageSize;
}

template <typename ACC> void AccumulatorBuffer<ACC>::clearCurrent()
{
    QDThreadLocalSingletonPointer<ACC>::setInstance(nullptr);
    tCurrentSize = 0;
}

template <typename ACC> AccumulatorBuffer<ACC>& AccumulatorBuffer<ACC>::defaultBufferLocked()
{
    if (!sDefaultBuffer)
    {
        sDefaultBuffer = new AccumulatorBuffer(DefaultTag(), 32);
        // Never freed: statistics and writes outlive every other object.
        sDefaultBuffer->ref();
    }
    return *sDefaultBuffer;
}

template <typename ACC> AccumulatorBuffer<ACC>& AccumulatorBuffer<ACC>::getDefaultBuffer()
{
    std::lock_guard<std::mutex> lock(detail::default_buffer_mutex());
    return defaultBufferLocked();
}

template <typename ACC> std::size_t AccumulatorBuffer<ACC>::getNumIndices()
{
    std::lock_guard<std::mutex> lock(detail::default_buffer_mutex());
    return sNextStorageSlot;
}

template <typename ACC> std::size_t AccumulatorBuffer<ACC>::reserveSlot()
{
    std::lock_guard<std::mutex> lock(detail::default_buffer_mutex());
    AccumulatorBuffer& def = defaultBufferLocked();
    std::size_t index = sNextStorageSlot++;
    if (index >= def.mStorageSize)
        def.growStorage(def.mStorageSize + def.mStorageSize / 2);
    return index;
}

template <typename ACC>
template <typename WRITE>
void AccumulatorBuffer<ACC>::write(std::size_t index, WRITE&& write)
{
    ACC* storage = QDThreadLocalSingletonPointer<ACC>::getInstance();
    if (storage && index < tCurrentSize)
    {
        write(storage[index]);
        return;
    }
    std::lock_guard<std::mutex> lock(detail::default_buffer_mutex());
    AccumulatorBuffer& def = defaultBufferLocked();
    if (index >= def.mStorageSize)
        def.growStorage(index + 1);
    write(def.mStorage[index]);
}

} // namespace QDTrace

#endif
