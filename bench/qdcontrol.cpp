/*
 * Measures saving and loading of a large control group. declareSettings fills a group with
 * settings that all differ from their defaults, and benchFile names the file the benchmarks write.
 * The load benchmarks first produce that file with a separate writer group, then read it either
 * into a group that has the settings declared or into a new, empty one. Each benchmark removes the
 * file at the end.
 */
#include <benchmark/benchmark.h>

#include "qdcontrol.h"
#include "qderror.h"
#include "qderrorcontrol.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// Saving and loading a settings file of 2,000 settings of mixed types.
namespace
{

constexpr int SETTING_COUNT = 2000;

std::string settingName(int i)
{
    return "BenchSetting" + std::to_string(i);
}

// Cycles through five kinds by i % 5, which gives 400 of each. Each setting is declared with one
// value and then set to another: number 5 has default 5 and value 6, number 1 has default 0.5 and
// value 0.25. This matters for those declared PERSIST_NONDFT, which are meant to be saved when
// they differ from the default.
void declareSettings(QDControlGroup& group)
{
    for (int i = 0; i < SETTING_COUNT; ++i)
    {
        const std::string name = settingName(i);
        const std::string comment = "Setting number " + std::to_string(i) + " of the benchmark group";
        QDControlVariable* control = nullptr;
        switch (i % 5)
        {
        case 0:
            control = group.declareS32(name, i, comment);
            control->setValue(QDSD(i + 1), true);
            break;
        case 1:
            control = group.declareF32(name, i * 0.5f, comment);
            control->setValue(QDSD(i * 0.25), true);
            break;
        case 2:
            control = group.declareBOOL(name, 0, comment);
            control->setValue(QDSD(true), true);
            break;
        case 3:
            control = group.declareControl(name, TYPE_STRING, QDSD("default"), comment,
                                           QDControlVariable::PERSIST_NONDFT);
            control->setValue(QDSD("value " + std::to_string(i)), true);
            break;
        default:
        {
            QDSD vec = QDSD::emptyArray();
            vec.append(QDSD(i * 1.0));
            vec.append(QDSD(2.0));
            vec.append(QDSD(3.0));
            control = group.declareControl(name, TYPE_VEC3, vec, comment, QDControlVariable::PERSIST_NONDFT);
            // Starts a new array for the value; appending to the old one would give six elements
            // instead of three.
            vec = QDSD::emptyArray();
            vec.append(QDSD(-1.0));
            vec.append(QDSD(i * 0.5));
            vec.append(QDSD(0.0));
            control->setValue(vec, true);
            break;
        }
        }
    }
}

std::string benchFile()
{
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. The process id keeps runs at the same time from
    // sharing a file.
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/qdcontrol_bench_" + std::to_string(::getpid()) +
           ".xml";
}

void quietLogs()
{
    // Keeps messages below warning level from being written during the timed loops.
    QDError::setDefaultLevel(QDError::LEVEL_WARN);
}

void BM_SaveSettings2000(benchmark::State& state)
{
    quietLogs();
    QDControlGroup group("BenchSave");
    declareSettings(group);
    const std::string path = benchFile();
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(group.saveToFile(path, true));
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * SETTING_COUNT);
}
BENCHMARK(BM_SaveSettings2000)->Unit(benchmark::kMillisecond);

void BM_LoadSettings2000(benchmark::State& state)
{
    quietLogs();
    const std::string path = benchFile();
    {
        // The block ends the writer before the group under test is made, and its work is not
        // timed.
        QDControlGroup writer("BenchLoadWriter");
        declareSettings(writer);
        writer.saveToFile(path, true);
    }
    QDControlGroup group("BenchLoad");
    // The settings exist before the clock starts, so the loop measures loading into known
    // settings.
    declareSettings(group);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(group.loadFromFile(path, false, true));
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * SETTING_COUNT);
}
BENCHMARK(BM_LoadSettings2000)->Unit(benchmark::kMillisecond);

void BM_LoadSettings2000IntoEmptyGroup(benchmark::State& state)
{
    quietLogs();
    const std::string path = benchFile();
    {
        QDControlGroup writer("BenchFreshWriter");
        declareSettings(writer);
        writer.saveToFile(path, true);
    }
    for (auto _ : state)
    {
        // Built inside the loop so that every load meets an empty group and has to create its
        // settings. Making and destroying the group is therefore part of the time.
        QDControlGroup group("BenchFresh");
        benchmark::DoNotOptimize(group.loadFromFile(path, false, true));
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * SETTING_COUNT);
}
BENCHMARK(BM_LoadSettings2000IntoEmptyGroup)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
