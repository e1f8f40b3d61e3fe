/*
 * Times the text and generation operations of QDUUID: parsing, printing into a reused string,
 * printing into a new one, and generating an id. Parsing and printing into a reused string step
 * through 64 prepared ids, made before the clock starts, so the work is not one constant input.
 * The results are handed to the benchmark library to keep the compiler from dropping the calls.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "qduuid.h"

namespace
{
std::vector<std::string> sampleTexts()
{
    std::vector<std::string> texts;
    for (int i = 0; i < 64; ++i)
    {
        texts.push_back(QDUUID::generateNewID(std::to_string(i)).asString());
    }
    return texts;
}

void BM_QDUUIDParse(benchmark::State& state)
{
    const std::vector<std::string> texts = sampleTexts();
    QDUUID id;
    size_t i = 0;
    for (auto _ : state)
    {
        // The mask wraps the index from 63 back to 0. It works only because the list holds 64
        // entries, a power of two; both must change together.
        benchmark::DoNotOptimize(id.set(texts[i++ & 63], 1));
        benchmark::DoNotOptimize(id.mData);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QDUUIDParse);

void BM_QDUUIDPrint(benchmark::State& state)
{
    std::vector<QDUUID> ids;
    for (const std::string& text : sampleTexts())
    {
        ids.emplace_back(text);
    }
    std::string out;
    size_t i = 0;
    for (auto _ : state)
    {
        // The same string is written again and again, so its storage can be reused, unlike in the
        // asString benchmark below, which makes a new string per iteration.
        ids[i++ & 63].toString(out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QDUUIDPrint);

void BM_QDUUIDAsString(benchmark::State& state)
{
    const QDUUID id = QDUUID::generateNewID("bench");
    for (auto _ : state)
    {
        std::string text = id.asString();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QDUUIDAsString);

void BM_QDUUIDGenerate(benchmark::State& state)
{
    QDUUID id;
    for (auto _ : state)
    {
        id.generate();
        benchmark::DoNotOptimize(id.mData);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QDUUIDGenerate);
} // namespace

BENCHMARK_MAIN();
