/*
 * Measures how fast a fixed set of assets can be downloaded, once through the viewer's asset
 * storage and once through plain libcurl. main prepares a temporary home, APR and the disk cache,
 * then passes gServer to the shared runner. The storage benchmark builds a world, a region and a
 * storage around its timed loop and takes them down in order afterwards. The libcurl benchmark
 * needs just the server. Both take their ids from qdAssetBenchId and their address from capUrl,
 * and both report failures in a counter instead of stopping at them.
 */
#include "httprequest.h"
#include "qdagent.h"
#include "qdapr.h"
#include "qdassetbenchids.h"
#include "qdcoprocedure.h"
#include "qddiskcache.h"
#include "qdfilesystem.h"
#include "qdhttpbench.h"
#include "qdrunframe.h"
#include "qdtemphome.h"
#include "qdviewerassetstorage.h"
#include "qdviewerregion.h"
#include "qdworld.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// Fetching 1,000 small assets (1 KiB textures) that are not in the cache,
// with up to 8 in flight: through the viewer asset storage (coroutines of its
// pool, the HTTP service, the asset cache written and renamed), and through a
// bare libcurl multi handle fetching the same URLs into memory. The asset
// capability peer runs in a process of its own. Items/s is assets per second.

namespace
{

// Serves as the coroutine pool size on one side and the connection cap on the other, so the two
// benchmarks run with the same parallelism. It is a long because curl_multi_setopt is variadic and
// reads a long for this option.
constexpr long IN_FLIGHT = 8;

// Null until the run is under way. capUrl dereferences it, so capUrl may be called from a
// benchmark body but not during static initialization.
qdbench::BenchServer* gServer = nullptr;

std::string capUrl()
{
    return gServer->url("/cap/viewer-asset");
}

void BM_ViewerAssetStorageFetch(benchmark::State& state)
{
    qdtest::FrameRunner frames;
    // Answers the manager's settings lookups without a settings file: the asset storage pool gets
    // 8, other keys get 0, and the second callback drops what it is given.
    QDCoprocedureManager::getInstance()->setPropertyMethods(
        [](const std::string& key) { return key == "PoolSizeAssetStorage" ? std::uint32_t(IN_FLIGHT) : 0u; },
        [](const std::string&, std::uint32_t, const std::string&) {});
    QDWorld::createInstance();
    QDViewerRegion* region = QDWorld::getInstance()->addRegion(1, QDHost(std::string("127.0.0.1:13000")));
    region->setRegionID(QDUUID("8e600000-0000-4000-8000-0000000000be"));
    // The capability is registered before the region is marked as having received its
    // capabilities, and the agent gets the region after both, so the storage starts with a region
    // that already knows the URL.
    region->setCapability("ViewerAsset", capUrl());
    region->setCapabilitiesReceived();
    gAgent.setRegion(region);
    auto storage = std::make_unique<QDViewerAssetStorage>(nullptr, nullptr);
    // The global is a plain pointer; storage keeps ownership, which is why the teardown clears the
    // global first.
    gAssetStorage = storage.get();

    std::vector<QDUUID> ids;
    for (int i = 0; i < QD_ASSET_BENCH_COUNT; ++i)
    {
        ids.emplace_back(qdAssetBenchId(i));
    }
    long answered = 0;
    long failed = 0;
    // Captures answered and failed by reference, so both must outlive the last request. Status 0
    // counts as success.
    const QDGetAssetCallback done = [&](const QDUUID&, QDAssetType::EType, void*, std::int32_t status, QDExtStat)
    {
        ++answered;
        failed += status == 0 ? 0 : 1;
    };
    for (auto _ : state)
    {
        // Cached copies are deleted with the clock stopped. Without this, iterations after the
        // first could find the assets on disk and fetch nothing.
        state.PauseTiming();
        for (const QDUUID& id : ids)
        {
            QDFileSystem::removeFile(id, QDAssetType::AT_TEXTURE, ENOENT);
        }
        // answered starts again for each iteration because the wait below compares it with one
        // batch; failed keeps adding up over the whole run.
        answered = 0;
        state.ResumeTiming();
        for (const QDUUID& id : ids)
        {
            storage->getAssetData(id, QDAssetType::AT_TEXTURE, done, nullptr);
        }
        if (!frames.runUntilFromOtherThread([&] { return answered == QD_ASSET_BENCH_COUNT; },
                                            std::chrono::seconds(60)))
        {
            // The break still leads through the teardown below, so a timed-out run clears the
            // globals and singletons too.
            state.SkipWithError("downloads did not finish");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * QD_ASSET_BENCH_COUNT);
    state.counters["failed"] = double(failed);

    // The count of answers comes from callbacks and does not itself show that the coroutines have
    // ended, so wait for their count to reach zero before the storage they work for is destroyed.
    frames.runUntilFromOtherThread([] { return QDViewerAssetStorage::getAssetCoroCount() == 0; });
    gAssetStorage = nullptr;
    storage.reset();
    frames.endCoroutines();
    QDCoprocedureManager::deleteSingleton();
    // The agent lets go of the region before the world that created it is deleted.
    gAgent.setRegion(nullptr);
    QDWorld::deleteSingleton();
}
BENCHMARK(BM_ViewerAssetStorageFetch)->Unit(benchmark::kMillisecond)->UseRealTime();

std::size_t discardBody(char*, std::size_t size, std::size_t count, void* received)
{
    *static_cast<std::size_t*>(received) += size * count;
    // libcurl treats a return value other than the number of bytes offered as a write error and
    // ends the transfer.
    return size * count;
}

void BM_BareLibcurlFetch(benchmark::State& state)
{
    std::vector<std::string> urls;
    for (int i = 0; i < QD_ASSET_BENCH_COUNT; ++i)
    {
        urls.push_back(capUrl() + "/?texture_id=" + qdAssetBenchId(i));
    }
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, IN_FLIGHT);
    std::vector<CURL*> easies(IN_FLIGHT);
    // The handles keep pointers to these elements, so the vector must not be resized while they
    // are in use.
    std::vector<std::size_t> received(IN_FLIGHT);
    std::vector<CURL*> idle;
    for (long i = 0; i < IN_FLIGHT; ++i)
    {
        easies[i] = curl_easy_init();
        curl_easy_setopt(easies[i], CURLOPT_IPRESOLVE, long(CURL_IPRESOLVE_V4));
        curl_easy_setopt(easies[i], CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easies[i], CURLOPT_WRITEFUNCTION, discardBody);
        curl_easy_setopt(easies[i], CURLOPT_WRITEDATA, &received[i]);
        curl_easy_setopt(easies[i], CURLOPT_PRIVATE, &received[i]);
        idle.push_back(easies[i]);
    }
    long failed = 0;
    for (auto _ : state)
    {
        std::size_t next = 0;
        std::size_t finished = 0;
        while (finished < urls.size())
        {
            // Hands waiting URLs to free handles. The first pass starts URLs 0 to 7 and leaves
            // next at 8; later passes start as many as have just finished.
            while (!idle.empty() && next < urls.size())
            {
                CURL* easy = idle.back();
                idle.pop_back();
                curl_easy_setopt(easy, CURLOPT_URL, urls[next++].c_str());
                curl_multi_add_handle(multi, easy);
            }
            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            bool any = false;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left))
            {
                if (msg->msg != CURLMSG_DONE)
                {
                    continue;
                }
                long code = 0;
                curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &code);
                // CURLE_OK just says the transfer completed, and an HTTP error reply completes
                // too, so the response code has to be 200 as well.
                failed += msg->data.result == CURLE_OK && code == 200 ? 0 : 1;
                curl_multi_remove_handle(multi, msg->easy_handle);
                idle.push_back(msg->easy_handle);
                ++finished;
                any = true;
            }
            // Sleeps for up to 100 ms only when this pass finished nothing. After a finished
            // transfer the loop goes straight back to refill the idle handles.
            if (!any && running > 0)
            {
                curl_multi_poll(multi, nullptr, 0, 100, nullptr);
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * QD_ASSET_BENCH_COUNT);
    state.counters["failed"] = double(failed);
    // The loop ends once every URL has finished and its handle has left the multi handle, so the
    // easy handles can be freed first and the multi handle last.
    for (CURL* easy : easies)
    {
        curl_easy_cleanup(easy);
    }
    curl_multi_cleanup(multi);
}
BENCHMARK(BM_BareLibcurlFetch)->Unit(benchmark::kMillisecond)->UseRealTime();

std::unique_ptr<qdtest::TempHome> gHome;

} // namespace

int main(int argc, char** argv)
{
    gHome = std::make_unique<qdtest::TempHome>();
    if (!gAPRPoolp)
    {
        qd_init_apr();
    }
    // The cache lives under gHome, so the home has to exist first and is released only after the
    // run.
    QDDiskCache::initParamSingleton(gHome->path("asset-cache"), 256 * 1024 * 1024, false);
    // Downloads go in the texture fetch class, number 1.
    const int result = qdbench::runWithHttpService(
        argc, argv, gServer, [] { return QDCore::HttpRequest::createPolicyClass() == 1; });
    gHome.reset();
    return result;
}
