/*
 * Checks trace statistics from the bottom up: accumulators alone, then handles with their names,
 * units and indices, then buffer groups that hold one slot per statistic. A write through a handle
 * goes to its slot in the thread's current group, or to a shared default buffer if there is no
 * such group or slot. Accumulator cases pass time stamps by hand, so their time weights are exact.
 * Cases that make a group current clear it again before the group goes out of scope, and names
 * have to be unique within a kind.
 */
#include "qdtrace.h"

#include "qderror.h"
#include "qdlogcapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using QDTrace::APPEND_CONCURRENT;
using QDTrace::APPEND_FOLLOWING;
using QDTrace::CountAccumulator;
using QDTrace::EventAccumulator;
using QDTrace::MemAccumulator;
using QDTrace::SampleAccumulator;

// Declared at namespace scope so that their indices exist before a test creates a group. A handle
// made after a group can lie outside the group's buffers, as the last test shows.
QDTrace::CountStatHandle<> sTestCount("qdtrace_test count");
QDTrace::CountStatHandle<QDUnit<double, QDUnits::Milliseconds>> sTestMsCount("qdtrace_test ms count");
QDTrace::SampleStatHandle<> sTestSample("qdtrace_test sample");
QDTrace::EventStatHandle<> sTestEvent("qdtrace_test event");
QDTrace::MemStatHandle sTestMem("qdtrace_test memory");
// Written only by threads without storage of their own.
QDTrace::CountStatHandle<> sDefaultCount("qdtrace_test default count");

// Records the values in order as one stream, so the last one given becomes mLastValue.
EventAccumulator events(std::initializer_list<double> values)
{
    EventAccumulator acc;
    for (double v : values)
        acc.record(v);
    return acc;
}

TEST(QDTraceAccumulators, SampleWeighsEachValueByTheTimeItHeld)
{
    SampleAccumulator acc;
    acc.sample(2.0, 100.0);
    EXPECT_TRUE(acc.hasValue());
    EXPECT_EQ(acc.mMean, 2.0);
    EXPECT_EQ(acc.mMin, 2.0f);
    EXPECT_EQ(acc.mMax, 2.0f);
    // The first sample sets the level, but it has not been held for any time yet, so nothing is
    // summed. The mean is the level itself until time passes.
    EXPECT_EQ(acc.mSum, 0.0);
    EXPECT_EQ(acc.mTotalSamplingTime, 0.0);

    // Closes the first level: 2.0 was held from 100 to 101 and weighs 1 second. The sync then
    // credits 4.0 with the 2 seconds up to 103, giving 2 * 1 + 4 * 2 = 10 over 3 seconds, without
    // counting as a sample.
    acc.sample(4.0, 101.0);
    acc.sync(103.0);
    EXPECT_DOUBLE_EQ(acc.mSum, 2.0 + 8.0);
    EXPECT_DOUBLE_EQ(acc.mTotalSamplingTime, 3.0);
    EXPECT_DOUBLE_EQ(acc.mMean, 10.0 / 3.0);
    EXPECT_EQ(acc.mLastValue, 4.0);
    EXPECT_EQ(acc.mMin, 2.0f);
    EXPECT_EQ(acc.mMax, 4.0f);
    EXPECT_EQ(acc.mNumSamples, 2);
    // Time-weighted squared deviations: 1 s at 2 and 2 s at 4 around 10/3.
    double mean = 10.0 / 3.0;
    EXPECT_NEAR(acc.mSumOfSquares, (2 - mean) * (2 - mean) + 2 * (4 - mean) * (4 - mean), 1e-9);
}

TEST(QDTraceAccumulators, EventKeepsRunningMeanAndDeviations)
{
    EventAccumulator acc = events({1.0, 2.0, 3.0});
    EXPECT_DOUBLE_EQ(acc.mMean, 2.0);
    EXPECT_DOUBLE_EQ(acc.mSum, 6.0);
    EXPECT_EQ(acc.mMin, 1.0f);
    EXPECT_EQ(acc.mMax, 3.0f);
    // The plain sum of squared deviations, not divided by the count: 1 + 0 + 1 around the mean 2.
    EXPECT_DOUBLE_EQ(acc.mSumOfSquares, 2.0);
    EXPECT_EQ(acc.mLastValue, 3.0);
    EXPECT_EQ(acc.mNumSamples, 3);
}

TEST(QDTraceAccumulators, EventAppendCombinesLikeOneStream)
{
    EventAccumulator empty;
    EventAccumulator some = events({5.0, 7.0});

    EventAccumulator unchanged = some;
    // Adding an empty accumulator has to change nothing, even in following order, where the last
    // value would otherwise come from the operand.
    unchanged.addSamples(empty, APPEND_FOLLOWING);
    EXPECT_EQ(unchanged.mNumSamples, 2);
    EXPECT_EQ(unchanged.mLastValue, 7.0);

    EventAccumulator copied;
    // An empty target takes over everything, including the last value, although the data is
    // concurrent.
    copied.addSamples(some, APPEND_CONCURRENT);
    EXPECT_EQ(copied.mNumSamples, 2);
    EXPECT_DOUBLE_EQ(copied.mMean, 6.0);
    EXPECT_EQ(copied.mLastValue, 7.0);

    struct Case
    {
        QDTrace::EBufferAppendType type;
        double last;
    };
    // The append type decides just the last value: 9 when the data follows in time, and the
    // target's own 2 when it ran alongside. The other figures have to match one stream of 1, 2, 3
    // and 9.
    for (Case c : {Case{APPEND_FOLLOWING, 9.0}, Case{APPEND_CONCURRENT, 2.0}})
    {
        EventAccumulator joined = events({1.0, 2.0});
        joined.addSamples(events({3.0, 9.0}), c.type);
        EventAccumulator whole = events({1.0, 2.0, 3.0, 9.0});
        EXPECT_DOUBLE_EQ(joined.mSum, whole.mSum);
        EXPECT_DOUBLE_EQ(joined.mMean, whole.mMean);
        EXPECT_NEAR(joined.mSumOfSquares, whole.mSumOfSquares, 1e-9);
        EXPECT_EQ(joined.mMin, 1.0f);
        EXPECT_EQ(joined.mMax, 9.0f);
        EXPECT_EQ(joined.mNumSamples, 4);
        EXPECT_EQ(joined.mLastValue, c.last) << c.type;
    }
}

TEST(QDTraceAccumulators, SampleAppendFollowsButIgnoresConcurrentData)
{
    // Holds 1.0 for 2 seconds, a sum of 2; the second one holds 4.0 for 1 second, a sum of 4.
    SampleAccumulator first;
    first.sample(1.0, 0.0);
    first.sync(2.0);
    SampleAccumulator second;
    second.sample(4.0, 2.0);
    second.sync(3.0);

    SampleAccumulator concurrent = first;
    // Levels taken alongside are dropped whole: last value, sample count and sum stay those of the
    // target.
    concurrent.addSamples(second, APPEND_CONCURRENT);
    EXPECT_EQ(concurrent.mLastValue, 1.0);
    EXPECT_EQ(concurrent.mNumSamples, 1);
    EXPECT_EQ(concurrent.mSum, first.mSum);

    SampleAccumulator following = first;
    // Sums and times add up, so the mean is (2 + 4) / 3 = 2. The last value and time stamp come
    // from the later data, so further samples continue from there.
    following.addSamples(second, APPEND_FOLLOWING);
    EXPECT_DOUBLE_EQ(following.mSum, 2.0 + 4.0);
    EXPECT_DOUBLE_EQ(following.mTotalSamplingTime, 3.0);
    EXPECT_DOUBLE_EQ(following.mMean, 2.0);
    EXPECT_EQ(following.mLastValue, 4.0);
    EXPECT_EQ(following.mLastSampleTimeStamp, 3.0);
    EXPECT_EQ(following.mMin, 1.0f);
    EXPECT_EQ(following.mMax, 4.0f);
    EXPECT_EQ(following.mNumSamples, 2);

    SampleAccumulator empty;
    empty.addSamples(second, APPEND_FOLLOWING);
    EXPECT_EQ(empty.mLastValue, 4.0);
    EXPECT_TRUE(empty.hasValue());
}

TEST(QDTraceAccumulators, MemoryClaimsMoveTheLevel)
{
    MemAccumulator acc;
    acc.claim(100.0, 1.0);
    // Giving memory back lowers the level to 0 but leaves the allocation record alone; allocations
    // and deallocations are summed separately.
    acc.disclaim(100.0, 2.0);
    EXPECT_EQ(acc.mSize.mLastValue, 0.0);
    EXPECT_EQ(acc.mAllocations.mNumSamples, 1);
    EXPECT_EQ(acc.mAllocations.mSum, 100.0);
    EXPECT_EQ(acc.mDeallocations.mSum, 100.0);
    EXPECT_EQ(acc.mDeallocations.mNumSamples, 1);

    // Another thread allocated 300 and freed 50: our level moves by 250.
    MemAccumulator other;
    other.claim(300.0, 1.0);
    other.disclaim(50.0, 1.5);
    MemAccumulator merged;
    merged.claim(1000.0, 1.0);
    // The merge applies the other's net change to the level, 1000 + 300 - 50, instead of taking
    // over its level of 250.
    merged.addSamples(other, APPEND_CONCURRENT, 2.0);
    EXPECT_EQ(merged.mSize.mLastValue, 1250.0);
    EXPECT_EQ(merged.mAllocations.mNumSamples, 2);
    EXPECT_EQ(merged.mDeallocations.mSum, 50.0);
}

TEST(QDTraceAccumulators, ResetKeepsLevelsAndLastValuesOnlyWithAPredecessor)
{
    SampleAccumulator sample;
    sample.sample(3.0, 0.0);
    sample.sample(5.0, 1.0);
    EventAccumulator event = events({4.0, 6.0});
    CountAccumulator count;
    count.add(2.0);

    SampleAccumulator carried;
    // A level goes on across a reset: the predecessor's last value 5 seeds mean, minimum and
    // maximum, so there is a value although no sample has been counted. Time is weighed from the
    // new stamp 7, so nothing held earlier is added again.
    carried.reset(&sample, 7.0);
    EXPECT_TRUE(carried.hasValue());
    EXPECT_EQ(carried.mLastValue, 5.0);
    EXPECT_EQ(carried.mMean, 5.0);
    EXPECT_EQ(carried.mMin, 5.0f);
    EXPECT_EQ(carried.mMax, 5.0f);
    EXPECT_EQ(carried.mSum, 0.0);
    EXPECT_EQ(carried.mNumSamples, 0);
    EXPECT_EQ(carried.mLastSampleTimeStamp, 7.0);

    EventAccumulator carried_event;
    // An event is not a level, so the last value is all that carries over, and the mean stays NaN
    // until something is recorded.
    carried_event.reset(&event);
    EXPECT_EQ(carried_event.mLastValue, 6.0);
    EXPECT_EQ(carried_event.mNumSamples, 0);
    EXPECT_TRUE(std::isnan(carried_event.mMean));

    // Counts carry nothing over, so an accumulator can be its own predecessor and still end up at
    // 0.
    count.reset(&count);
    EXPECT_EQ(count.mSum, 0.0);
    EXPECT_EQ(count.mNumSamples, 0);

    // With no predecessor there is no level to start from: last value and extremes become NaN,
    // while the time stamp is still set.
    sample.reset(nullptr, 8.0);
    event.reset(nullptr);
    EXPECT_FALSE(sample.hasValue());
    EXPECT_TRUE(std::isnan(sample.mLastValue));
    EXPECT_TRUE(std::isnan(sample.mMin));
    EXPECT_EQ(sample.mLastSampleTimeStamp, 8.0);
    EXPECT_TRUE(std::isnan(event.mLastValue));
}

TEST(QDTraceStats, UnitLabels)
{
    QDTrace::CountStatHandle<bool> flag("qdtrace_test flag");
    QDTrace::SampleStatHandle<QDUnit<float, QDUnits::Percent>> percent("qdtrace_test percent");
    QDTrace::EventStatHandle<QDUnit<double, QDUnits::Seconds>> seconds("qdtrace_test seconds", "desc");
    QDTrace::EventStatHandle<QDUnit<double, QDUnits::Megabytes>> megabytes("qdtrace_test megabytes");
    QDTrace::SampleStatHandle<QDUnit<double, QDUnits::Kilotriangles>> ktris("qdtrace_test ktris");
    const std::vector<std::pair<const QDTrace::StatBase*, std::string>> cases = {
        {&flag, ""},        {&percent, "%"},   {&seconds, "s"},   {&sTestMsCount, "ms"},
        {&megabytes, "MB"}, {&ktris, "ktris"}, {&sTestMem, "KB"}, {&QDTrace::gTraceMemStat, "KB"},
    };
    for (const auto& [stat, label] : cases)
        EXPECT_EQ(stat->getUnitLabel(), label) << stat->getName();
    EXPECT_EQ(seconds.getDescription(), "desc");
    EXPECT_EQ(flag.getDescription(), "");
    EXPECT_EQ(QDTrace::gTraceMemStat.getName(), "QDTrace");
    // Lookup by name gives the registered handle itself, not a copy of it.
    EXPECT_EQ(QDTrace::StatType<SampleAccumulator>::getInstance("qdtrace_test percent").get(), &percent);
}

TEST(QDTraceStatsDeathTest, DuplicateNameOfOneKindIsFatal)
{
    // The statement runs in a child process whose stderr is matched against the text. The recorder
    // copies error lines there, and since it is added inside the statement it does not stay behind
    // in this process.
    EXPECT_DEATH(
        {
            QDError::addGenericRecorder([](QDError::ELevel, const std::string& line)
                                        { std::cerr << line << std::endl; });
            QDTrace::CountStatHandle<> twin("qdtrace_test count");
        },
        "key 'qdtrace_test count' already exists");
    // Names are unique per kind only.
    QDTrace::EventStatHandle<> other_kind("qdtrace_test count");
    SUCCEED();
}

// A kind of its own, so that its slot counter and default buffer start fresh.
struct FreshAccumulator : CountAccumulator
{
};

TEST(QDTraceStats, DefaultBufferGrowsByHalfWhenFull)
{
    using Stat = QDTrace::StatType<FreshAccumulator>;
    using Buffer = QDTrace::AccumulatorBuffer<FreshAccumulator>;
    // Static, so that names stay unique when the test is repeated in one process.
    static int sNames = 0;
    std::vector<std::unique_ptr<Stat>> stats;
    auto add = [&]
    { stats.push_back(std::make_unique<Stat>(("fresh " + std::to_string(sNames++)).c_str())); };

    // On a repeated run the indices and the buffer have already grown, so the initial size of 32
    // can be checked just the first time.
    bool first_use = Buffer::getNumIndices() == 0;
    std::size_t size = Buffer::getDefaultBuffer().size();
    if (first_use)
    {
        EXPECT_EQ(size, 32u);
    }
    // Uses up the remaining slots; the last index is then size - 1 and the buffer has not grown
    // yet.
    while (Buffer::getNumIndices() < size)
        add();
    EXPECT_EQ(stats.back()->getIndex(), size - 1);
    EXPECT_EQ(Buffer::getDefaultBuffer().size(), size);
    // One statistic too many makes the buffer grow by half: from 32 slots to 48, with the new
    // index 32.
    add();
    EXPECT_EQ(stats.back()->getIndex(), size);
    EXPECT_EQ(Buffer::getDefaultBuffer().size(), size + size / 2);

    // An index is never reused, even after its statistic is gone.
    stats.clear();
    add();
    EXPECT_EQ(stats.back()->getIndex(), size + 1);
}

TEST(QDTraceStats, WritesConvertIntoTheHandleUnit)
{
    QDTrace::AccumulatorBufferGroup group;
    group.makeCurrent();
    // 2 seconds become 2000 ms, and the plain 5 is taken to be in the handle's own unit, giving
    // 2005 below.
    QDTrace::addCount(sTestMsCount, QDUnit<double, QDUnits::Seconds>(2.0));
    QDTrace::addCount(sTestMsCount, 5);
    // true adds 1 and false adds 0, but both calls count as samples.
    QDTrace::addCount(sTestCount, true);
    QDTrace::addCount(sTestCount, false);
    QDTrace::record(sTestEvent, QDUnit<double, QDUnits::Kilobytes>(3.0));
    QDTrace::AccumulatorBufferGroup::clearCurrent();

    EXPECT_DOUBLE_EQ(group.mCounts[sTestMsCount.getIndex()].mSum, 2005.0);
    EXPECT_EQ(group.mCounts[sTestCount.getIndex()].mSum, 1.0);
    EXPECT_EQ(group.mCounts[sTestCount.getIndex()].mNumSamples, 2);
    // A plain-number statistic takes the value as given.
    EXPECT_EQ(group.mEvents[sTestEvent.getIndex()].mLastValue, 3.0);
}

TEST(QDTraceStats, ClaimFootprints)
{
    QDTrace::AccumulatorBufferGroup group;
    group.makeCurrent();
    // A reference into the group, so it shows each later claim.
    const MemAccumulator& mem = group.mMemStats[sTestMem.getIndex()];
    struct Blob
    {
        char bytes[40];
    };
    Blob* none = nullptr;
    // Neither a null pointer nor a size of zero is recorded as an allocation.
    QDTrace::claim_alloc(sTestMem, none);
    EXPECT_EQ(mem.mAllocations.mNumSamples, 0);
    QDTrace::claim_alloc(sTestMem, std::size_t(0));
    EXPECT_EQ(mem.mAllocations.mNumSamples, 0);

    Blob blob;
    // A pointer claims the size of the object it points to, a number claims that many bytes, and
    // an object claims its own size. The three add up to 40 + 1000 + 40 = 1080 bytes, which the
    // disclaim below returns in one go. The slot holds bytes, although the unit label is KB.
    QDTrace::claim_alloc(sTestMem, &blob);
    EXPECT_EQ(mem.mAllocations.mLastValue, 40.0);
    QDTrace::claim_alloc(sTestMem, std::size_t(1000));
    EXPECT_EQ(mem.mAllocations.mLastValue, 1000.0);
    QDTrace::claim_alloc(sTestMem, blob);
    EXPECT_EQ(mem.mAllocations.mLastValue, 40.0);
    QDTrace::disclaim_alloc(sTestMem, std::size_t(1080));
    EXPECT_EQ(mem.mSize.mLastValue, 0.0);
    EXPECT_EQ(mem.mDeallocations.mSum, 1080.0);
    QDTrace::AccumulatorBufferGroup::clearCurrent();
}

TEST(QDTraceBufferGroup, CurrencyAndSync)
{
    QDTrace::AccumulatorBufferGroup group;
    QDTrace::AccumulatorBufferGroup other;
    group.makeCurrent();
    EXPECT_TRUE(group.isCurrent());
    EXPECT_FALSE(other.isCurrent());
    QDTrace::sample(sTestSample, 3.0);
    const SampleAccumulator& slot = group.mSamples[sTestSample.getIndex()];
    // Copied by value, because slot follows the group through the syncs below.
    double taken = slot.mLastSampleTimeStamp;

    // With another group current, syncing this one must not touch its time stamps.
    other.makeCurrent();
    group.sync();
    EXPECT_EQ(slot.mLastSampleTimeStamp, taken);

    group.makeCurrent();
    group.sync();
    // Not strictly greater, because the clock may read the same in two calls close together.
    EXPECT_GE(slot.mLastSampleTimeStamp, taken);
    QDTrace::AccumulatorBufferGroup::clearCurrent();
    EXPECT_FALSE(group.isCurrent());
}

TEST(QDTraceBufferGroup, MergeTakesCountsEventsAndMemoryOnly)
{
    QDTrace::AccumulatorBufferGroup child;
    child.makeCurrent();
    QDTrace::addCount(sTestCount, 2);
    QDTrace::sample(sTestSample, 8.0);
    QDTrace::record(sTestEvent, 4.0);
    QDTrace::claim_alloc(sTestMem, std::size_t(64));
    QDTrace::AccumulatorBufferGroup::clearCurrent();

    QDTrace::AccumulatorBufferGroup main;
    // A merge is for data gathered alongside, so the child's sampled level stays out, while its
    // memory claims still move the level from 0 to 64. The append further down treats the data as
    // following and takes the sample too.
    main.merge(child);
    EXPECT_EQ(main.mCounts[sTestCount.getIndex()].mSum, 2.0);
    EXPECT_FALSE(main.mSamples[sTestSample.getIndex()].hasValue());
    EXPECT_EQ(main.mEvents[sTestEvent.getIndex()].mNumSamples, 1);
    EXPECT_EQ(main.mMemStats[sTestMem.getIndex()].mSize.mLastValue, 64.0);

    QDTrace::AccumulatorBufferGroup later;
    later.append(child);
    EXPECT_EQ(later.mSamples[sTestSample.getIndex()].mLastValue, 8.0);

    QDTrace::AccumulatorBufferGroup handed;
    // The receiver starts a new stretch: the level 8 carries over but the count begins at 0. The
    // child keeps its own totals.
    child.handOffTo(handed);
    EXPECT_EQ(handed.mCounts[sTestCount.getIndex()].mSum, 0.0);
    EXPECT_EQ(handed.mSamples[sTestSample.getIndex()].mLastValue, 8.0);
    EXPECT_EQ(child.mCounts[sTestCount.getIndex()].mSum, 2.0);
}

TEST(QDTraceBufferGroup, WritesWithoutCurrentStorageGoToTheDefaultBuffer)
{
    auto& def = QDTrace::AccumulatorBuffer<CountAccumulator>::getDefaultBuffer();
    double before = def[sDefaultCount.getIndex()].mSum;
    // These threads have no group, so 4 * 1000 additions hit one shared slot at the same time. The
    // exact total shows that no addition was lost.
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i)
        writers.emplace_back(
            []
            {
                for (int j = 0; j < 1000; ++j)
                    QDTrace::addCount(sDefaultCount, 1);
            });
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(def[sDefaultCount.getIndex()].mSum, before + 4000.0);

    // A new buffer starts from what the default buffer holds.
    QDTrace::AccumulatorBuffer<CountAccumulator> fresh;
    EXPECT_EQ(fresh[sDefaultCount.getIndex()].mSum, before + 4000.0);
}

TEST(QDTraceBufferGroup, StatisticDeclaredAfterAGroupWritesSafely)
{
    QDTrace::AccumulatorBufferGroup group;
    group.makeCurrent();
    QDTrace::EventStatHandle<> late("qdtrace_test late event");
    // The rest makes sense just for an index past the group's buffers; such a write has to end up
    // in the default buffer, not beyond the end of the group's.
    ASSERT_GE(late.getIndex(), group.mEvents.size());
    QDTrace::record(late, 9.0);
    EXPECT_EQ(QDTrace::AccumulatorBuffer<EventAccumulator>::getDefaultBuffer()[late.getIndex()].mLastValue,
              9.0);
    QDTrace::AccumulatorBufferGroup::clearCurrent();
}

} // namespace
