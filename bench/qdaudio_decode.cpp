// Ogg Vorbis decoding of sound assets: through the decode manager (asset
// cache, "General" pool, decoded file written by the file I/O thread, reply
// on the main loop) beside bare libvorbisfile over the same bytes in memory.

#include "nouploadstorage.h"
#include "oggtestutil.h"
#include "qdapr.h"
#include "qdaudiodecodemgr.h"
#include "qdaudioengine_openal.h"
#include "qddir.h"
#include "qddiskcache.h"
#include "qdlfsthread.h"
#include "qdstreamingaudio.h"
#include "qdtemphome.h"
#include "threadpool.h"
#include "workqueue.h"

#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Ten seconds of a mono tone with some noise, at a usual asset quality.
std::string encodeAsset()
{
    // 441000 samples at 44100 per second give the ten seconds.
    std::vector<float> samples(441000);
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < samples.size(); ++i)
    {
        // A linear congruential generator that relies on unsigned wraparound. The fixed seed makes
        // the samples the same on every run.
        noise = noise * 1664525u + 1013904223u;
        // 0.0627 radians per sample is about 440 Hz at this rate. The shift leaves 24 bits, so the
        // noise term runs from 0 to about 0.168, and subtracting 0.08 roughly centres it. The sum
        // stays within about 0.49 of zero and cannot clip.
        samples[i] = 0.4f * std::sin(float(i) * 0.0627f) + float(noise >> 8) * 1e-8f - 0.08f;
    }
    return qdaudiotest::encodeOggVorbis(samples, 1, 44100, 0.4f, "", 7);
}

const std::string& asset()
{
    // Encoded on the first call and then shared, so both benchmarks decode the same bytes. They
    // call this before their timed loops, which keeps encoding out of the results.
    static const std::string bytes = encodeAsset();
    return bytes;
}

void BM_BareVorbisfile(benchmark::State& state)
{
    const std::string& bytes = asset();
    std::vector<char> pcm(4096);
    std::size_t pcm_bytes = 0;
    for (auto _ : state)
    {
        // The reader state is rebuilt for each pass, so every iteration opens the stream afresh
        // and parses its headers again.
        qdaudiotest::OggMemory memory{&bytes, 0};
        OggVorbis_File vf;
        ov_open_callbacks(&memory, &vf, nullptr, 0, qdaudiotest::oggMemoryCallbacks());
        int section = 0;
        long n = 0;
        pcm_bytes = 0;
        // Asks for little-endian, signed 16-bit samples. ov_read may return less than the buffer
        // holds; zero means the end and a negative value an error, and both leave the loop.
        while ((n = ov_read(&vf, pcm.data(), int(pcm.size()), 0, 2, 1, &section)) > 0)
        {
            pcm_bytes += std::size_t(n);
        }
        ov_clear(&vf);
        benchmark::DoNotOptimize(pcm_bytes);
    }
    // This rate counts compressed input, while pcm_MB/s counts decoded output. pcm_bytes is
    // cleared in each pass and so holds one iteration's output, which the counter flag multiplies
    // by the iterations. Ten seconds of mono 16-bit audio are 882000 bytes, or 0.882 MB per
    // iteration.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
    state.counters["pcm_MB/s"] =
        benchmark::Counter(double(pcm_bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BareVorbisfile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Assets are all in the cache: nothing is ever fetched.
class CacheOnlyStorage : public qdaudiotest::NoUploadStorage
{
protected:
    // Requests are dropped and their callbacks are not called, so an asset has to be on disk
    // before it is asked for.
    void _queueDataRequest(const QDUUID&, QDAssetType::EType, QDGetAssetCallback, void*, bool, bool) override {}
};

// The caches, the threads and the engine that the decode manager needs.
class DecodeSetup
{
public:
    // Works from the bottom up: folders, then the disk cache inside them, then the file thread,
    // the queue and the pool, and the engine last. gAudiop is set before init, so the global is
    // already valid while the engine starts.
    DecodeSetup()
    {
        qd_init_apr();
        gDirUtilp->initAppDirs("Vantomere");
        std::filesystem::create_directories(mHome.path("cache"));
        gDirUtilp->setCacheDir(mHome.path("cache"));
        QDDiskCache::initParamSingleton(mHome.path("assets"), 1024ull * 1024 * 1024, false);
        QDLFSThread::initClass(true);
        mMain = std::make_unique<QD::WorkQueue>("mainloop");
        mPool = std::make_unique<QD::ThreadPool>("General", 2);
        mPool->start();
        mEngine = std::make_unique<QDAudioEngine_OpenAL>(QDAudioEngine_OpenAL::OUTPUT_LOOPBACK);
        gAudiop = mEngine.get();
        mEngine->init(nullptr, "bench");
        gAssetStorage = &mStorage;
    }

    ~DecodeSetup()
    {
        // The player is fetched while the engine is still up and deleted only after the shutdown.
        QDStreamingAudioInterface* player = mEngine->getStreamingAudioImpl();
        mEngine->shutdown();
        delete player;
        gAudiop = nullptr;
        gAssetStorage = nullptr;
        // The pool is closed before the main queue goes, so that work on its threads does not
        // outlive the queue.
        mPool->close();
        mPool.reset();
        mMain.reset();
        QDLFSThread::cleanupClass();
    }

    QD::WorkQueue& mainQueue() { return *mMain; }

private:
    // Declared first and therefore destroyed last, after the members that were set up with folders
    // inside it.
    qdtest::TempHome mHome;
    CacheOnlyStorage mStorage;
    std::unique_ptr<QD::WorkQueue> mMain;
    std::unique_ptr<QD::ThreadPool> mPool;
    std::unique_ptr<QDAudioEngine_OpenAL> mEngine;
};

std::unique_ptr<DecodeSetup> gSetup;

void BM_DecodeManager(benchmark::State& state)
{
    // Made once, since the benchmark runs this function more than once, and
    // taken down in main before the program's statics go.
    if (!gSetup)
    {
        gSetup = std::make_unique<DecodeSetup>();
    }
    DecodeSetup& setup = *gSetup;
    const std::string& bytes = asset();
    // A fresh id for each call of this function keeps one run from meeting files written by the
    // run before.
    const QDUUID id = QDUUID::generateNewID();
    {
        // The inner block closes the stream, so the asset is completely written before the first
        // decode request reads it.
        std::ofstream out(QDDiskCache::getInstance()->metaDataToFilepath(id.asString(), QD_SOUND_ASSET_TYPE, ""),
                          std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    QDAudioData* data = gAudiop->getAudioData(id);
    QDAudioDecodeMgr* mgr = QDAudioDecodeMgr::getInstance();
    const std::string decoded = gAudiop->getDecodedFilename(id);
    for (auto _ : state)
    {
        // Deletes the previous output and clears the flag, so that the request has to decode again
        // and the wait below does not end at once. Both steps are inside the timed part.
        std::filesystem::remove(decoded);
        data->setHasCompletedDecode(false);
        if (!mgr->addDecodeRequest(id))
        {
            state.SkipWithError("no asset to decode");
            break;
        }
        // This thread plays the main loop: it moves the decode queue on, then gives the main queue
        // 200 microseconds to run replies, until the flag is set.
        while (!data->hasCompletedDecode())
        {
            mgr->processQueue();
            setup.mainQueue().runFor(std::chrono::microseconds(200));
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
    state.counters["pcm_MB/s"] = benchmark::Counter(double(std::filesystem::file_size(decoded) - 44) / 1e6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DecodeManager)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // If a filter kept BM_DecodeManager from running, gSetup is null and this does nothing.
    gSetup.reset();
    benchmark::Shutdown();
    return 0;
}
