/*
 * Times writing and reading 10000 small assets of 512 bytes each through QDFileSystem on top of
 * the disk cache. Both benchmarks share one BenchCache, which sets up the cache singleton and the
 * asset ids on first use and deletes the folder at exit. An iteration covers the whole set of ids,
 * so the reported time is per 10000 files.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qddiskcache.h"
#include "qdfilesystem.h"
#include "qduuid.h"

namespace
{

constexpr int ASSET_COUNT = 10000;
constexpr std::int32_t ASSET_BYTES = 512;

// The cache lives in a private folder under the temporary directory for the
// whole run and is removed at exit.
struct BenchCache
{
    BenchCache()
    {
        // mkdtemp replaces the trailing X characters in place, so the string must be writable and
        // holds the real folder name afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "qddiskcache-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
        {
            std::abort();
        }
        mRoot = pattern;
        // The cast comes before the shift because 1 << 40 would overflow a 32-bit int.
        QDDiskCache::initParamSingleton(mRoot + "/assets", std::uint64_t(1) << 40, false);
        for (int i = 0; i < ASSET_COUNT; ++i)
        {
            mIDs.push_back(QDUUID::generateNewID(std::to_string(i)));
        }
    }

    ~BenchCache()
    {
        // The error_code overload reports failure without throwing; an exception leaving a
        // destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(mRoot, ec);
    }

    std::string mRoot;
    std::vector<QDUUID> mIDs;
};

BenchCache& benchCache()
{
    static BenchCache cache;
    return cache;
}

void writeAll(const std::vector<QDUUID>& ids, const std::vector<std::uint8_t>& data)
{
    for (const QDUUID& id : ids)
    {
        QDFileSystem file(id, QDAssetType::AT_NOTECARD, QDFileSystem::WRITE);
        benchmark::DoNotOptimize(file.write(data.data(), ASSET_BYTES));
    }
}

void BM_DiskCacheWrite(benchmark::State& state)
{
    BenchCache& cache = benchCache();
    const std::vector<std::uint8_t> data(ASSET_BYTES, 0x5a);
    for (auto _ : state)
    {
        writeAll(cache.mIDs, data);
    }
    state.SetItemsProcessed(state.iterations() * ASSET_COUNT);
    state.SetBytesProcessed(state.iterations() * ASSET_COUNT * ASSET_BYTES);
}
BENCHMARK(BM_DiskCacheWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DiskCacheRead(benchmark::State& state)
{
    BenchCache& cache = benchCache();
    // Fills the cache outside the timed loop, so the reads find their files even when this
    // benchmark runs alone.
    writeAll(cache.mIDs, std::vector<std::uint8_t>(ASSET_BYTES, 0x5a));
    std::vector<std::uint8_t> buffer(ASSET_BYTES);
    for (auto _ : state)
    {
        for (const QDUUID& id : cache.mIDs)
        {
            QDFileSystem file(id, QDAssetType::AT_NOTECARD, QDFileSystem::READ);
            benchmark::DoNotOptimize(file.read(buffer.data(), ASSET_BYTES));
        }
    }
    state.SetItemsProcessed(state.iterations() * ASSET_COUNT);
    // One iteration counts as 10000 * 512 = 5120000 bytes.
    state.SetBytesProcessed(state.iterations() * ASSET_COUNT * ASSET_BYTES);
}
BENCHMARK(BM_DiskCacheRead)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
