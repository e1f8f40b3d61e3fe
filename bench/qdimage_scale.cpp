/*
 * Fills square images with seeded random bytes and times resizing them and compositing a small one
 * onto a larger one. The sources are made before the timed loops. Rates count destination pixels,
 * so shrinking and growing can be compared by the output they produce.
 */
#include <benchmark/benchmark.h>

#include "qdimage.h"

#include <random>

// Resampling speed in destination pixels per second, shrinking and growing,
// and the floating-point scaled composite.

namespace
{

// Each byte is the low 8 bits of one generator draw, so neighbouring pixels are unrelated and the
// fixed seed repeats the same image.
QDPointer<QDImageRaw> noise(std::uint16_t side, std::int8_t components)
{
    QDPointer<QDImageRaw> raw = new QDImageRaw(side, side, components);
    std::mt19937 random(23);
    for (std::int32_t i = 0; i < raw->getDataSize(); ++i)
    {
        raw->getData()[i] = std::uint8_t(random());
    }
    return raw;
}

void BM_ScaleRGB(benchmark::State& state)
{
    QDPointer<QDImageRaw> source = noise(std::uint16_t(state.range(0)), 3);
    const std::int32_t target = std::int32_t(state.range(1));
    for (auto _ : state)
    {
        // A new result image is made and released in each pass, so its allocation is part of the
        // time.
        QDPointer<QDImageRaw> scaled = source->scaled(target, target);
        benchmark::DoNotOptimize(scaled->getData());
    }
    // kIsRate divides the total by the elapsed time. A 512 target adds 0.262144 Mpixel per pass.
    state.counters["Mpixel/s"] = benchmark::Counter(
        double(target) * target * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}
// The pairs are source side, then target side: halving, quartering, growing fourfold, and the
// uneven ratio 0.7.
BENCHMARK(BM_ScaleRGB)
    ->Args({1024, 512})
    ->Args({1024, 256})
    ->Args({256, 1024})
    ->Args({1000, 700})
    ->Unit(benchmark::kMillisecond);

void BM_ScaleRGBA(benchmark::State& state)
{
    QDPointer<QDImageRaw> source = noise(1024, 4);
    for (auto _ : state)
    {
        QDPointer<QDImageRaw> scaled = source->scaled(512, 512);
        benchmark::DoNotOptimize(scaled->getData());
    }
    state.counters["Mpixel/s"] =
        benchmark::Counter(512.0 * 512 * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScaleRGBA)->Unit(benchmark::kMillisecond);

void BM_CompositeScaled(benchmark::State& state)
{
    QDPointer<QDImageRaw> source = noise(512, 4);
    QDPointer<QDImageRaw> target = noise(1024, 3);
    for (auto _ : state)
    {
        // The target is not restored between passes, so each composite lands on the result of the
        // one before.
        target->composite(source.get());
        benchmark::DoNotOptimize(target->getData());
    }
    state.counters["Mpixel/s"] =
        benchmark::Counter(1024.0 * 1024 * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CompositeScaled)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
