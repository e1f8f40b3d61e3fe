/*
 * Times moving a target sky or water between two settings objects. Each benchmark builds an
 * initial and an end state, makes the target from the initial state's settings, and hands all
 * three to a blender that is then driven in small steps. The factor or the elapsed time is wound
 * back before the transition completes, so the loop can run for any number of iterations.
 */
#include <benchmark/benchmark.h>

#include "qderrorcontrol.h"
#include "qdsettingsblender.h"
#include "qdsettingssky.h"
#include "qdsettingstestclasses.h"
#include "qdsettingswater.h"

#include <memory>

// Blending a default-sized sky and water toward another one, by a factor and
// through a time-delta blender driven frame by frame.
namespace
{

// Passes a small legacy map through translation and then validation, as the sky is built from the
// resulting map. The callers vary only sun_angle, so the two ends of a blend differ by that one
// input.
QDSD validatedSky(float sun_angle)
{
    QDSD legacy;
    legacy["east_angle"] = 0.3;
    legacy["sun_angle"] = double(sun_angle);
    legacy["haze_density"] = QDSD::emptyArray().append(QDSD(0.9));
    QDSD map = QDSettingsSky::translateLegacySettings(legacy);
    QDSettingsBase::settingValidation(map, QDSettingsSky::validationList());
    return map;
}

void BM_SkyBlend(benchmark::State& state)
{
    QDError::setDefaultLevel(QDError::LEVEL_WARN);
    auto initial = std::make_shared<QDTestSky>(validatedSky(0.2f));
    auto end = std::make_shared<QDTestSky>(validatedSky(1.2f));
    auto target = std::make_shared<QDTestSky>(initial->getSettings());
    auto blender = std::make_shared<QDSettingsBlender>(target, initial, end);
    double factor = 0.0;
    for (auto _ : state)
    {
        factor += 0.001;
        // Wrapping before the update keeps the factor passed on below 1.0; a sweep takes about
        // 1,000 passes.
        if (factor >= 1.0)
        {
            factor = 0.0;
        }
        blender->update(factor);
        // Reading the colour is inside the timed loop, so the cost of the getter counts too.
        benchmark::DoNotOptimize(target->getSunDiffuse());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SkyBlend);

void BM_SkyBlendOverTime(benchmark::State& state)
{
    QDError::setDefaultLevel(QDError::LEVEL_WARN);
    auto initial = std::make_shared<QDTestSky>(validatedSky(0.2f));
    auto end = std::make_shared<QDTestSky>(validatedSky(1.2f));
    auto target = std::make_shared<QDTestSky>(initial->getSettings());
    // A 100 s transition at 60 frames a second: every frame moves the factor.
    auto blender = std::make_shared<QDSettingsBlenderTimeDelta>(target, initial, end, 100.0);
    for (auto _ : state)
    {
        // Resetting with a second to spare keeps the blend from finishing: 99 s is about 5,940
        // frames of 1/60 s, and each frame moves the factor by about 0.00017.
        if (blender->getElapsed() > 99.0)
        {
            blender->reset(initial, end);
        }
        benchmark::DoNotOptimize(blender->applyTimeDelta(1.0 / 60.0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SkyBlendOverTime);

void BM_WaterBlend(benchmark::State& state)
{
    QDError::setDefaultLevel(QDError::LEVEL_WARN);
    QDSD end_map = QDSettingsWater::defaults();
    // Only this value differs from the defaults, so the two water states are otherwise equal.
    end_map["fresnel_offset"] = 0.9;
    auto initial = std::make_shared<QDTestWater>(QDSettingsWater::defaults());
    auto end = std::make_shared<QDTestWater>(end_map);
    auto target = std::make_shared<QDTestWater>(initial->getSettings());
    auto blender = std::make_shared<QDSettingsBlender>(target, initial, end);
    double factor = 0.0;
    for (auto _ : state)
    {
        // Steps up by 0.001 and starts again from 0 once it reaches 0.999.
        factor = factor >= 0.999 ? 0.0 : factor + 0.001;
        blender->update(factor);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WaterBlend);

} // namespace

BENCHMARK_MAIN();
