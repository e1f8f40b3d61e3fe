#include "qdtrace.h"
#include "qdtracerecording.h"

#include <benchmark/benchmark.h>

namespace
{

QDTrace::CountStatHandle<> sBenchCount("bench count");
QDTrace::SampleStatHandle<> sBenchSample("bench sample");
QDTrace::EventStatHandle<> sBenchEvent("bench event");

// Writes on a thread with a recorder and a running recording: one indexed
// write into the thread's current storage each.
void BM_AddCount(benchmark::State& state)
{
    QDTrace::ThreadRecorder recorder;
    QDTrace::Recording recording(QDTrace::Recording::STATE_RUNNING);
    for (auto _ : state)
        QDTrace::addCount(sBenchCount, 1);
    benchmark::DoNotOptimize(recording.getSum(sBenchCount));
}
BENCHMARK(BM_AddCount);

void BM_Record(benchmark::State& state)
{
    QDTrace::ThreadRecorder recorder;
    QDTrace::Recording recording(QDTrace::Recording::STATE_RUNNING);
    double v = 0.0;
    for (auto _ : state)
        QDTrace::record(sBenchEvent, v += 1.0);
    benchmark::DoNotOptimize(recording.getMean(sBenchEvent));
}
BENCHMARK(BM_Record);

// A sample also reads the clock.
void BM_Sample(benchmark::State& state)
{
    QDTrace::ThreadRecorder recorder;
    QDTrace::Recording recording(QDTrace::Recording::STATE_RUNNING);
    double v = 0.0;
    for (auto _ : state)
        QDTrace::sample(sBenchSample, v += 1.0);
    benchmark::DoNotOptimize(recording.getMean(sBenchSample));
}
BENCHMARK(BM_Sample);

// One frame boundary: the frame recording closes a period.
void BM_FrameRecordingNextPeriod(benchmark::State& state)
{
    QDTrace::ThreadRecorder recorder;
    QDTrace::PeriodicRecording frames(200, QDTrace::PeriodicRecording::STATE_RUNNING);
    for (auto _ : state)
    {
        QDTrace::addCount(sBenchCount, 1);
        frames.nextPeriod();
    }
}
BENCHMARK(BM_FrameRecordingNextPeriod);

} // namespace

BENCHMARK_MAIN();
