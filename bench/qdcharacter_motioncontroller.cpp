/*
 * Times one motion update of a character that has five keyframe motions running, moving the global
 * frame clock on by hand before each update.
 */
#include <benchmark/benchmark.h>

#include <cstdio>

#include "qdcharacterbench.h"
#include "qderrorcontrol.h"
#include "qdframetimer.h"

namespace
{
// One avatar-sized skeleton (130 joints) with five keyframe motions of
// different priorities playing at once, overlapping on some joints.
void BM_MotionControllerUpdate(benchmark::State& state)
{
    QDError::setDefaultLevel(QDError::LEVEL_WARN);
    QDBenchCharacter character(130);
    for (int m = 0; m < 5; ++m)
    {
        char text[40];
        std::snprintf(text, sizeof(text), "be4c0001-0000-0000-0000-%012d", m);
        QDUUID id(text);
        // Must be stored before startMotion, since onInitialize looks the asset up by id. The
        // first joint moves by 20 each time, so the ranges are 0 to 49, 20 to 69 and so on up to
        // 80 to 129, the last joint.
        QDBenchKeyframeMotion::sAssets[id] = qdBenchAsset(m * 20, 50, 12, m);
        character.registerMotion(id, &QDBenchKeyframeMotion::create);
        character.startMotion(id, 0.f);
    }
    double frame_time = QDFrameTimer::sFrameTime;
    for (auto _ : state)
    {
        // A step of 1/60 second stands for one frame, however long the update really takes.
        frame_time += 1.0 / 60.0;
        QDFrameTimer::sFrameTime = frame_time;
        character.updateMotions(QDCharacter::NORMAL_UPDATE);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["active"] = double(character.getMotionController().getActiveMotions().size());
    QDKeyframeDataCache::clear();
}
BENCHMARK(BM_MotionControllerUpdate);
} // namespace

BENCHMARK_MAIN();
