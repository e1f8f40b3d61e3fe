#include "qderror.h"
#include "qderrorcontrol.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
class NullRecorder : public QDError::Recorder
{
public:
    void recordMessage(QDError::ELevel, const std::string& line) override { benchmark::DoNotOptimize(line.data()); }
};

// A statement below the default level, after its call site has decided.
void BM_FilteredStatement(benchmark::State& state)
{
    QDError::resetSettings();
    QDError::setDefaultLevel(QDError::LEVEL_WARN);
    int value = 0;
    for (auto _ : state)
    {
        QD_LOG_DEBUG("Bench") << "filtered " << value;
        ++value;
        benchmark::ClobberMemory();
    }
    QDError::resetSettings();
}
BENCHMARK(BM_FilteredStatement);

// A statement that passes and is formatted for one recorder.
void BM_RecordedStatement(benchmark::State& state)
{
    QDError::resetSettings();
    QDError::setDefaultLevel(QDError::LEVEL_INFO);
    QDError::addRecorder(QDError::RecorderPtr(new NullRecorder));
    int value = 0;
    for (auto _ : state)
    {
        QD_LOG_INFO("Bench") << "recorded " << value;
        ++value;
    }
    QDError::resetSettings();
}
BENCHMARK(BM_RecordedStatement);
} // namespace

BENCHMARK_MAIN();
