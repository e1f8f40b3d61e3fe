// The avatar name cache: look-ups among 100,000 cached names, and the cache
// file of 100,000 names written and read back.

#include "qdavatarnamecache.h"
#include "qderrorcontrol.h"
#include "qdframetimer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <sstream>
#include <vector>

namespace
{

constexpr unsigned NAMES = 100000;

// The text is 36 characters plus the terminator, hence 37. The leading field holds n itself, which
// keeps ids distinct, and the last one spreads the values: n = 1 gives
// 00000001-0000-4000-8000-000000001eef.
QDUUID numbered(unsigned n)
{
    char text[37];
    std::snprintf(text, sizeof(text), "%08x-0000-4000-8000-%012x", n, n * 7919u);
    return QDUUID(std::string(text));
}

// Inserts all the names and returns their ids in insertion order. The frame time is updated before
// the first setExpires call.
std::vector<QDUUID> fill(QDAvatarNameCache* cache)
{
    QDError::setDefaultLevel(QDError::LEVEL_WARN);
    QDFrameTimer::updateFrameTime();
    std::vector<QDUUID> ids;
    ids.reserve(NAMES);
    for (unsigned i = 0; i < NAMES; ++i)
    {
        QDAvatarName name;
        name.mUsername = "resident" + std::to_string(i);
        name.mDisplayName = "Resident Number " + std::to_string(i);
        name.mLegacyFirstName = "Resident" + std::to_string(i);
        name.mLegacyLastName = "Lastname";
        name.setExpires(86400.0);
        ids.push_back(numbered(i));
        cache->insert(ids.back(), name);
    }
    return ids;
}

void BM_NameLookup(benchmark::State& state)
{
    QDAvatarNameCache* cache = QDAvatarNameCache::getInstance();
    const std::vector<QDUUID> ids = fill(cache);
    cache->idle();
    QDAvatarName name;
    std::size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(cache->getName(ids[i], &name));
        // 7919 shares no factor with 100,000, so every id is visited once before any repeats, in
        // jumps rather than in order: 0, 7919 and so on to 95,028, then 2,947.
        i = (i + 7919) % ids.size();
    }
    state.SetItemsProcessed(state.iterations());
    // Drops the filled cache so that the next benchmark, or the next trial run of this one, starts
    // from a new instance. The cache pointer must not be used after this.
    QDAvatarNameCache::deleteSingleton();
}
BENCHMARK(BM_NameLookup);

void BM_NameCacheSave(benchmark::State& state)
{
    QDAvatarNameCache* cache = QDAvatarNameCache::getInstance();
    fill(cache);
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        std::ostringstream out;
        cache->exportFile(out);
        // str() copies the whole text to measure it, and that copy is inside the timed loop.
        bytes = out.str().size();
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
    QDAvatarNameCache::deleteSingleton();
}
BENCHMARK(BM_NameCacheSave)->Unit(benchmark::kMillisecond);

void BM_NameCacheLoad(benchmark::State& state)
{
    QDAvatarNameCache* cache = QDAvatarNameCache::getInstance();
    fill(cache);
    std::ostringstream out;
    cache->exportFile(out);
    const std::string file = out.str();
    // The filled cache goes away here, so the first import already works on a new instance.
    QDAvatarNameCache::deleteSingleton();
    for (auto _ : state)
    {
        std::istringstream in(file);
        QDAvatarNameCache* fresh = QDAvatarNameCache::getInstance();
        benchmark::DoNotOptimize(fresh->importFile(in));
        // Destroying the loaded cache is left out of the time; creating the next instance and the
        // input stream is not.
        state.PauseTiming();
        QDAvatarNameCache::deleteSingleton();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_NameCacheLoad)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
