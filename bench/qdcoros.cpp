#include "qdcoros.h"
#include "qdapp.h"
#include "qdeventcoro.h"
#include "qdevents.h"

#include <benchmark/benchmark.h>

#include <boost/fiber/operations.hpp>

#include <string>
#include <vector>

namespace
{

// A coroutine waits on a pump; each iteration posts to it and yields once, so
// the coroutine resumes with the event and waits again.
void BM_CoroutineResumedByPost(benchmark::State& state)
{
    QDApp::setStatus(QDApp::APP_STATUS_RUNNING);
    QDEventStream pump("bench_coro_pump", true);
    bool stop = false;
    long resumed = 0;
    QDCoros::getInstance()->launch("bench_waiter",
                                   [&]()
                                   {
                                       while (!stop)
                                       {
                                           qdcoro::suspendUntilEventOn(pump);
                                           ++resumed;
                                       }
                                   });
    QDSD event("tick");
    for (auto _ : state)
    {
        pump.post(event);
        boost::this_fiber::yield();
    }
    stop = true;
    pump.post(event);
    boost::this_fiber::yield();
    state.SetItemsProcessed(resumed - 1);
    // Each round trip switches into the coroutine and back out.
    state.counters["switches"] = benchmark::Counter(2.0 * double(resumed - 1), benchmark::Counter::kIsRate);
    QDApp::setStatus(QDApp::APP_STATUS_STOPPED);
}
BENCHMARK(BM_CoroutineResumedByPost);

// One post delivered to ten listeners that all let it go on.
void BM_PostToTenListeners(benchmark::State& state)
{
    QDEventStream pump("bench_post_pump", true);
    std::vector<QDTempBoundListener> listeners;
    long calls = 0;
    for (int i = 0; i < 10; ++i)
    {
        listeners.emplace_back(pump.listen("listener" + std::to_string(i),
                                           [&calls](const QDSD&)
                                           {
                                               ++calls;
                                               return false;
                                           }));
    }
    QDSD event = QDSD::emptyMap();
    event["value"] = 1;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(pump.post(event));
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["listener_calls"] = benchmark::Counter(double(calls), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PostToTenListeners);

} // namespace

BENCHMARK_MAIN();
