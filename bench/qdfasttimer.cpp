#include "qdfasttimer.h"
#include "qdthreadlocalsingletonpointer.h"
#include "qdtraceaccumulators.h"
#include "qdtracethreadrecorder.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

QDTrace::BlockTimerStatHandle sBenchBlock("bench block");
QDTrace::BlockTimerStatHandle sBenchInner("bench inner block");

// The calling thread records scopes: through its recorder, or through a stack
// record and buffer group of its own when the recorder keeps no stack record.
class Recording
{
public:
    Recording() : mRecorder(std::make_unique<QDTrace::ThreadRecorder>())
    {
        if (!QDThreadLocalSingletonPointer<QDTrace::BlockTimerStackRecord>::getInstance())
        {
            mGroup.makeCurrent();
            mRecord.mTimeBlock = &QDTrace::BlockTimer::getRootTimeBlock();
            QDThreadLocalSingletonPointer<QDTrace::BlockTimerStackRecord>::setInstance(&mRecord);
            mOwnRecord = true;
        }
    }
    ~Recording()
    {
        if (mOwnRecord)
        {
            QDThreadLocalSingletonPointer<QDTrace::BlockTimerStackRecord>::setInstance(nullptr);
            QDTrace::AccumulatorBufferGroup::clearCurrent();
        }
    }

private:
    std::unique_ptr<QDTrace::ThreadRecorder> mRecorder;
    QDTrace::AccumulatorBufferGroup mGroup;
    QDTrace::BlockTimerStackRecord mRecord;
    bool mOwnRecord = false;
};

// One timed block: open, close, with the time-stamp counter read twice.
void BM_BlockTimerScope(benchmark::State& state)
{
    Recording recording;
    for (auto _ : state)
    {
        QDTrace::BlockTimer timer(sBenchBlock);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BlockTimerScope);

// Two nested blocks per iteration.
void BM_BlockTimerNestedScopes(benchmark::State& state)
{
    Recording recording;
    for (auto _ : state)
    {
        QDTrace::BlockTimer outer(sBenchBlock);
        QDTrace::BlockTimer inner(sBenchInner);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_BlockTimerNestedScopes);

// A thread without a recorder: the scope only looks for the stack record.
void BM_BlockTimerScopeWithoutRecorder(benchmark::State& state)
{
    for (auto _ : state)
    {
        QDTrace::BlockTimer timer(sBenchBlock);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BlockTimerScopeWithoutRecorder);

} // namespace

BENCHMARK_MAIN();
