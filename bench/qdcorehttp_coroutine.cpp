#include "httpcommon.h"
#include "httprequest.h"
#include "httpstats.h"
#include "qdcorehttpcoroutine.h"
#include "qdcoros.h"
#include "qdsd.h"

#include "qdhttpbench.h"
#include "qdrunframe.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

// Round trips through the coroutine adapter: a coroutine issues a GET with
// getAndSuspend, suspends, and resumes with the result once the reply came
// back from the loopback test server, then issues the next one. The main
// loop is driven the way tests drive it (post on "mainloop", let coroutines
// run). With several coroutines, each has its own adapter and all share one
// request object. Items/s is the rate of resumed calls.

namespace
{

// Ending the coroutines waits for the requests still in flight; one that
// hangs this long means the benchmark is broken.
constexpr auto DRAIN_LIMIT = std::chrono::seconds(30);

qdbench::BenchServer* gServer = nullptr;

void BM_CoroutineGetRoundTrip(benchmark::State& state)
{
    const long coroutines = state.range(0);
    qdtest::FrameRunner frames;
    auto request = std::make_shared<QDCore::HttpRequest>();
    const std::string url = gServer->url("/status/200");
    long completed = 0;
    long failed = 0;
    long running = 0;
    bool stop = false;
    for (long i = 0; i < coroutines; ++i)
    {
        ++running;
        QDCoros::getInstance()->launch(
            "benchGetRoundTrip",
            [&]()
            {
                auto adapter = std::make_shared<QDCoreHttpUtil::HttpCoroutineAdapter>("benchGetRoundTrip");
                while (!stop)
                {
                    const QDSD result = adapter->getAndSuspend(request, url);
                    const QDSD& status = result[QDCoreHttpUtil::HttpCoroutineAdapter::HTTP_RESULTS];
                    failed += status["success"].asBoolean() ? 0 : 1;
                    ++completed;
                }
                --running;
            });
    }

    long consumed = 0;
    for (auto _ : state)
    {
        while (completed == consumed)
        {
            frames.runFrame();
            std::this_thread::yield();
        }
        ++consumed;
    }

    stop = true;
    const auto limit = std::chrono::steady_clock::now() + DRAIN_LIMIT;
    while (running > 0 && std::chrono::steady_clock::now() < limit)
    {
        frames.runFrame();
        std::this_thread::yield();
    }
    if (running > 0 || failed > 0)
    {
        state.SkipWithError("calls failed or never resumed");
        frames.endCoroutines();
        return;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CoroutineGetRoundTrip)->Arg(1)->Arg(8)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return qdbench::runWithHttpService(argc, argv, gServer);
}
