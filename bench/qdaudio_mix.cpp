// Real-time costs of the audio output: wind synthesis at 44.1 kHz as a share
// of one core, and 64 looping sources mixed on OpenAL's loopback device
// (bare OpenAL with 64 voices, and through the engine, whose pool plays 30
// of them), as a real-time factor: seconds of audio mixed per second.

#include "audiotestutil.h"
#include "qdapr.h"
#include "qdaudioengine_openal.h"
#include "qddir.h"
#include "qddiskcache.h"
#include "qdstreamingaudio.h"
#include "qdtemphome.h"
#include "qdwindgen.h"
#include "threadpool.h"
#include "workqueue.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr int SOURCES = 64;
// RATE frames are one second. The timed loops cover them in 44 calls: 43 of 1024 frames make
// 44032, and the last asks for the remaining 68.
constexpr int RATE = 44100;

// The peak of 8000 is about a quarter of the 16-bit range. Callers ask for RATE frames at
// whole-number frequencies, so the clip holds complete cycles and loops without a jump.
std::vector<std::int16_t> tone(double frequency, int frames)
{
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
    {
        out[std::size_t(i)] = std::int16_t(8000.0 * std::sin(2.0 * M_PI * frequency * i / RATE));
    }
    return out;
}

void BM_WindSynthesis(benchmark::State& state)
{
    QDWindGen<float> gen(RATE);
    gen.mTargetGain = 1.f;
    gen.mTargetFreq = 400.f;
    // Two floats for each of the 1024 frames requested at a time.
    std::vector<float> out(2 * 1024);
    for (auto _ : state)
    {
        // One second of audio in mixer-sized buffers.
        for (int done = 0; done < RATE; done += 1024)
        {
            gen.windGenerate(out.data(), std::min(1024, RATE - done));
        }
        benchmark::DoNotOptimize(out.data());
    }
    // One iteration makes one second of audio, so the inverted rate is the time per iteration read
    // as a share of a core. If an iteration takes 2 ms, the counter shows 0.002.
    state.counters["core_fraction"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WindSynthesis)->Unit(benchmark::kMillisecond)->UseRealTime();

// Differs from the steady case in that the target frequency flips before each buffer. The 44 flips
// of an iteration are an even number, so every iteration starts at 600 and does the same work.
void BM_WindSynthesisGliding(benchmark::State& state)
{
    QDWindGen<float> gen(RATE);
    gen.mTargetGain = 1.f;
    std::vector<float> out(2 * 1024);
    bool high = false;
    for (auto _ : state)
    {
        for (int done = 0; done < RATE; done += 1024)
        {
            // Far targets keep the filter gliding: coefficients every value.
            high = !high;
            gen.mTargetFreq = high ? 600.f : 80.f;
            gen.windGenerate(out.data(), std::min(1024, RATE - done));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["core_fraction"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WindSynthesisGliding)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MixBareOpenAL(benchmark::State& state)
{
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    // A missing extension and a failed open both end as a null device, so one check covers them.
    ALCdevice* device = open ? open(nullptr) : nullptr;
    if (!device)
    {
        state.SkipWithError("no loopback device");
        return;
    }
    // Pairs of key and value, closed by a zero. Stereo float has to match the two floats per frame
    // in out. The mono source count asks for room for all 64 voices, and HRTF is turned off so
    // that its filtering is not part of the cost.
    const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                            ALC_FREQUENCY, RATE, ALC_MONO_SOURCES, SOURCES, ALC_HRTF_SOFT, ALC_FALSE, 0};
    ALCcontext* context = alcCreateContext(device, attrs);
    alcMakeContextCurrent(context);
    std::vector<ALuint> buffers(SOURCES);
    std::vector<ALuint> sources(SOURCES);
    alGenBuffers(SOURCES, buffers.data());
    alGenSources(SOURCES, sources.data());
    for (int i = 0; i < SOURCES; ++i)
    {
        const std::vector<std::int16_t> pcm = tone(200.0 + 10.0 * i, RATE);
        // OpenAL copies the samples, so pcm may go out of scope right after. The size is in bytes:
        // 44100 samples make 88200.
        alBufferData(buffers[std::size_t(i)], AL_FORMAT_MONO16, pcm.data(), ALsizei(pcm.size() * 2), RATE);
        const ALuint source = sources[std::size_t(i)];
        alSourcei(source, AL_BUFFER, ALint(buffers[std::size_t(i)]));
        alSourcei(source, AL_LOOPING, AL_TRUE);
        // Spreads the sources evenly on a circle of radius 5 around the origin. Source 16 of 64
        // has an angle of a quarter turn and sits at about (0, 0, 5).
        const double angle = 2.0 * M_PI * i / SOURCES;
        alSource3f(source, AL_POSITION, float(5.0 * std::cos(angle)), 0.f, float(5.0 * std::sin(angle)));
        alSourcePlay(source);
    }
    std::vector<float> out(2 * 1024);
    for (auto _ : state)
    {
        for (int done = 0; done < RATE; done += 1024)
        {
            // A loopback device mixes only when asked and has no playback clock to wait for, so
            // this runs as fast as the mixer can.
            render(device, out.data(), std::min(1024, RATE - done));
        }
    }
    // Counted after the timed loop, to show how many voices were still being mixed at the end.
    ALint playing = 0;
    for (ALuint source : sources)
    {
        ALint s = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &s);
        playing += s == AL_PLAYING;
    }
    state.counters["playing"] = playing;
    // Iterations per second equal seconds of audio per second here: 5 ms per iteration gives a
    // factor of 200.
    state.counters["realtime_factor"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    // Sources go before buffers, because OpenAL refuses to delete a buffer that is still attached
    // to a source. In the same way the context is released and destroyed before its device is
    // closed.
    alDeleteSources(SOURCES, sources.data());
    alDeleteBuffers(SOURCES, buffers.data());
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}
BENCHMARK(BM_MixBareOpenAL)->Unit(benchmark::kMillisecond)->UseRealTime();

// The folders, queues and engine the engine's frame needs.
class EngineSetup
{
public:
    // Holds what can be shared between runs. The engine is not among it, since BM_MixThroughEngine
    // makes a new one on every call.
    EngineSetup()
    {
        qd_init_apr();
        gDirUtilp->initAppDirs("Vantomere");
        std::filesystem::create_directories(mHome.path("cache"));
        gDirUtilp->setCacheDir(mHome.path("cache"));
        QDDiskCache::initParamSingleton(mHome.path("assets"), 1024ull * 1024 * 1024, false);
        mMain = std::make_unique<QD::WorkQueue>("mainloop");
        mPool = std::make_unique<QD::ThreadPool>("General", 1);
        mPool->start();
    }

    ~EngineSetup()
    {
        // Closing the pool first stops its work before the members are destroyed in reverse order:
        // the pool, the queue, then the home.
        mPool->close();
    }

private:
    qdtest::TempHome mHome;
    std::unique_ptr<QD::WorkQueue> mMain;
    std::unique_ptr<QD::ThreadPool> mPool;
};

std::unique_ptr<EngineSetup> gSetup;

// Puts the sound where the engine looks for decoded files, so that no decoding is needed. It asks
// gAudiop for the path, which must therefore be set. The sample count is doubled because makeWav
// takes bytes.
void writeDecoded(const QDUUID& id, const std::vector<std::int16_t>& pcm)
{
    qdaudiotest::WavSpec spec;
    spec.rate = RATE;
    const std::string wav =
        qdaudiotest::makeWav(spec, std::string(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2));
    std::ofstream out(gAudiop->getDecodedFilename(id), std::ios::binary);
    out.write(wav.data(), std::streamsize(wav.size()));
}

void BM_MixThroughEngine(benchmark::State& state)
{
    if (!gSetup)
    {
        gSetup = std::make_unique<EngineSetup>();
    }
    QDAudioEngine_OpenAL engine(QDAudioEngine_OpenAL::OUTPUT_LOOPBACK);
    // Set before init and before writeDecoded, which goes through this global.
    gAudiop = &engine;
    engine.init(nullptr, "bench");
    engine.setMuted(false);
    engine.enableWind(true);
    engine.updateWind(QDVector3(5, 3, 0), 0.f);
    for (int i = 0; i < SOURCES; ++i)
    {
        const QDUUID sound = QDUUID::generateNewID();
        writeDecoded(sound, tone(200.0 + 10.0 * i, RATE));
        // The engine is given the raw pointer, and nothing in this function deletes it.
        auto* source = new QDAudioSource(QDUUID::generateNewID(), QDUUID(), 1.f);
        source->setLoop(true);
        const double angle = 2.0 * M_PI * i / SOURCES;
        // The same circle of radius 5 as in the bare benchmark, so distances match.
        source->setPositionGlobal(QDVector3d(5.0 * std::cos(angle), 0.0, 5.0 * std::sin(angle)));
        engine.addAudioSource(source);
        source->play(sound);
    }
    // The source pass hands out at most one channel per frame.
    for (int i = 0; i < SOURCES; ++i)
    {
        // These 64 frames run before the clock starts, so the channels are handed out during setup
        // and not in the timed loop.
        engine.idle();
    }
    std::vector<float> out(2 * 1024);
    for (auto _ : state)
    {
        for (int done = 0; done < RATE; done += 1024)
        {
            // One engine frame goes with each buffer, so the factor includes the engine's own
            // bookkeeping 44 times per second of audio, on top of the mixing.
            engine.idle();
            engine.renderLoopback(out.data(), std::uint32_t(std::min(1024, RATE - done)));
        }
    }
    int playing = 0;
    for (int i = 0; i < QD_MAX_AUDIO_CHANNELS; ++i)
    {
        // A slot may hold no channel, so the pointer is tested before it is asked whether it
        // plays.
        playing += engine.getChannel(i) && engine.getChannel(i)->isPlaying();
    }
    state.counters["playing"] = playing;
    state.counters["realtime_factor"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    // The player is fetched before the shutdown and deleted after it. gAudiop is cleared last,
    // because engine is a local and ends with this function.
    QDStreamingAudioInterface* player = engine.getStreamingAudioImpl();
    engine.shutdown();
    delete player;
    gAudiop = nullptr;
}
BENCHMARK(BM_MixThroughEngine)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    gSetup.reset();
    benchmark::Shutdown();
    return 0;
}
