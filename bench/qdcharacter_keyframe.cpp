#include <benchmark/benchmark.h>

#include "qdcharacterbench.h"
#include "qderrorcontrol.h"

namespace
{
// Decoding an asset of 100 joints with 30 rotation and 30 position keys each
// (about 50 KB), into the shared cache.
void BM_KeyframeDecode(benchmark::State& state)
{
    QDError::setDefaultLevel(QDError::LEVEL_WARN);
    QDBenchCharacter character(130);
    const std::vector<std::uint8_t> bytes = qdBenchAsset(0, 100, 30, 3);
    const QDUUID id("be4c0002-0000-0000-0000-000000000001");
    QDBenchKeyframeMotion motion(id);
    motion.setCharacter(&character);
    for (auto _ : state)
    {
        bool ok = motion.deserialize(bytes.data(), std::int32_t(bytes.size()), id);
        benchmark::DoNotOptimize(ok);
        QDKeyframeDataCache::clear();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
    state.counters["asset_bytes"] = double(bytes.size());
}
BENCHMARK(BM_KeyframeDecode);
} // namespace

BENCHMARK_MAIN();
