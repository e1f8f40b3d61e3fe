/*
 * Gives the sound tests a shared setting and tools to steer it. An environment registered with
 * GoogleTest builds the folders, disk cache, file thread, queue and pool before the first test and
 * takes them down after the last; functions that need these reach them through static members and
 * work only in between. Others alter an Ogg stream, answer asset requests on demand or run the
 * engine on a loopback device.
 */
#include "audiotestenv.h"

#include "qdapr.h"
#include "qddir.h"
#include "qddiskcache.h"
#include "qdlfsthread.h"
#include "qdstreamingaudio.h"
#include "qdtemphome.h"
#include "threadpool.h"
#include "workqueue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace qdaudiotest
{

namespace
{

class AudioEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        sInstance = this;
        mHome = std::make_unique<qdtest::TempHome>();
        qd_init_apr();
        gDirUtilp->initAppDirs("Vantomere");
        sCacheDir = mHome->path("cache");
        std::filesystem::create_directories(sCacheDir);
        gDirUtilp->setCacheDir(sCacheDir);
        sCacheDir = gDirUtilp->getCacheDir();
        sAssetDir = mHome->path("assets");
        QDDiskCache::initParamSingleton(sAssetDir, 1024ull * 1024 * 1024, false);
        QDLFSThread::initClass(true);
        mMainQueue = std::make_unique<QD::WorkQueue>("mainloop");
        mPool = std::make_unique<QD::ThreadPool>("General", 2);
        mPool->start();
    }

    void TearDown() override
    {
        // Undone in the reverse order of SetUp(): the pool, the queue and the file thread end
        // before the home that holds the folders goes.
        mPool->close();
        mPool.reset();
        mMainQueue.reset();
        QDLFSThread::cleanupClass();
        mHome.reset();
    }

    void closePool() { mPool->close(); }
    void restartPool()
    {
        // The old pool goes first: a plain assignment would build the new one while another named
        // "General" still exists.
        mPool.reset();
        mPool = std::make_unique<QD::ThreadPool>("General", 2);
        mPool->start();
    }

    static std::string sCacheDir;
    static std::string sAssetDir;
    static AudioEnvironment* sInstance;

private:
    std::unique_ptr<qdtest::TempHome> mHome;
    std::unique_ptr<QD::WorkQueue> mMainQueue;
    std::unique_ptr<QD::ThreadPool> mPool;
};

std::string AudioEnvironment::sCacheDir;
std::string AudioEnvironment::sAssetDir;
AudioEnvironment* AudioEnvironment::sInstance = nullptr;

// Registered while static objects are set up, ahead of the test run. GoogleTest owns the
// environment and deletes it.
[[maybe_unused]] ::testing::Environment* const gAudioEnvironment =
    ::testing::AddGlobalTestEnvironment(new AudioEnvironment);

void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

} // namespace

const std::string& cacheDir()
{
    return AudioEnvironment::sCacheDir;
}

// Regular files directly inside the two folders go; subfolders stay. A folder that does not exist
// counts as empty, because the error code keeps the iterator from throwing.
void emptyCaches()
{
    for (const std::string& dir : {AudioEnvironment::sCacheDir, AudioEnvironment::sAssetDir})
    {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        {
            if (entry.is_regular_file())
            {
                std::filesystem::remove(entry.path(), ec);
            }
        }
    }
}

void putSoundAsset(const QDUUID& id, const std::string& bytes)
{
    writeBytes(QDDiskCache::getInstance()->metaDataToFilepath(id.asString(), QD_SOUND_ASSET_TYPE, ""), bytes);
}

void putDecodedFile(const QDUUID& id, const std::string& bytes)
{
    writeBytes(gDirUtilp->getExpandedFilename(QD_PATH_CACHE, id.asString()) + ".dsf", bytes);
}

std::string readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void closeGeneralPool()
{
    AudioEnvironment::sInstance->closePool();
}

void restartGeneralPool()
{
    AudioEnvironment::sInstance->restartPool();
}

void ensureGeneralPool()
{
    std::shared_ptr<QD::WorkQueue> queue = QD::WorkQueue::getInstance("General");
    const bool closed = !queue || queue->isClosed();
    // Let go of before the restart, so that this reference does not keep the old queue alive while
    // its successor is made.
    queue.reset();
    if (closed)
    {
        restartGeneralPool();
    }
}

namespace
{

// The Ogg page checksum: highest bit first, starting at 0, with no final inversion. The page's own
// checksum field must hold zeros.
std::uint32_t oggCrc(const std::string& page)
{
    std::uint32_t crc = 0;
    for (unsigned char byte : page)
    {
        crc ^= std::uint32_t(byte) << 24;
        for (int bit = 0; bit < 8; ++bit)
        {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
        }
    }
    return crc;
}

} // namespace

// Offsets count from the last "OggS" mark: the granule position at 6, the checksum at 22, both
// lowest byte first. A granule of 44100 is written as 0x44, 0xAC and six zeros. Without a complete
// 27-byte page header the stream comes back unchanged.
std::string withLastGranule(std::string ogg, std::int64_t granule)
{
    const std::size_t at = ogg.rfind("OggS");
    if (at == std::string::npos || at + 27 > ogg.size())
    {
        return ogg;
    }
    for (int i = 0; i < 8; ++i)
    {
        ogg[at + 6 + std::size_t(i)] = char((std::uint64_t(granule) >> (8 * i)) & 0xff);
    }
    for (int i = 0; i < 4; ++i)
    {
        ogg[at + 22 + std::size_t(i)] = 0;
    }
    const std::uint32_t crc = oggCrc(ogg.substr(at));
    for (int i = 0; i < 4; ++i)
    {
        ogg[at + 22 + std::size_t(i)] = char((crc >> (8 * i)) & 0xff);
    }
    return ogg;
}

// Nothing is fetched: the request waits in the pending list until complete() is called for its id,
// while mRequested keeps the id on record afterwards.
void FakeAssetStorage::_queueDataRequest(const QDUUID& uuid, QDAssetType::EType type, QDGetAssetCallback callback,
                                         void* user_data, bool, bool is_priority)
{
    auto* req = new QDAssetRequest(uuid, type);
    req->mDownloadCallback = std::move(callback);
    req->mUserData = user_data;
    req->mIsPriority = is_priority;
    mPendingDownloads.push_back(req);
    mRequested.push_back(uuid);
}

void FakeAssetStorage::complete(const QDUUID& id, std::int32_t status, const std::string& bytes)
{
    if (status == 0)
    {
        // Written before the callbacks run, so that they can find the asset in the cache.
        putSoundAsset(id, bytes);
    }
    removeAndCallbackPendingDownloads(id, QD_SOUND_ASSET_TYPE, id, QD_SOUND_ASSET_TYPE, status, QD_EXSTAT_NONE);
}

bool startLoopbackEngine(std::unique_ptr<QDAudioEngine_OpenAL>& engine)
{
    engine = std::make_unique<QDAudioEngine_OpenAL>(QDAudioEngine_OpenAL::OUTPUT_LOOPBACK);
    gAudiop = engine.get();
    if (!engine->init(nullptr, "test"))
    {
        return false;
    }
    engine->setMuted(false);
    engine->enableWind(false);
    return true;
}

void stopLoopbackEngine(QDAudioEngine_OpenAL& engine)
{
    // Fetched ahead of shutdown() but deleted after it, so the player still exists while the
    // engine closes. The engine object stays with the caller.
    QDStreamingAudioInterface* player = engine.getStreamingAudioImpl();
    engine.stopInternetStream();
    engine.shutdown();
    delete player;
    gAudiop = nullptr;
}

std::vector<float> renderLoopback(QDAudioEngine_OpenAL& engine, std::size_t frames)
{
    std::vector<float> out(frames * 2);
    engine.renderLoopback(out.data(), std::uint32_t(frames));
    return out;
}

} // namespace qdaudiotest
