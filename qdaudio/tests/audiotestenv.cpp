#include "audiotestenv.h"

#include "qdapr.h"
#include "qddir.h"
#include "qddiskcache.h"
#include "qdlfsthread.h"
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
        mPool->close();
        mPool.reset();
        mMainQueue.reset();
        QDLFSThread::cleanupClass();
        mHome.reset();
    }

    static std::string sCacheDir;
    static std::string sAssetDir;

private:
    std::unique_ptr<qdtest::TempHome> mHome;
    std::unique_ptr<QD::WorkQueue> mMainQueue;
    std::unique_ptr<QD::ThreadPool> mPool;
};

std::string AudioEnvironment::sCacheDir;
std::string AudioEnvironment::sAssetDir;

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

void FakeAssetStorage::_queueDataRequest(const QDUUID& uuid, QDAssetType::EType type, QDGetAssetCallback callback,
                                         void* user_data, bool, bool is_priority)
{
    auto* req = new QDBaseDownloadRequest(uuid, type);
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
        putSoundAsset(id, bytes);
    }
    removeAndCallbackPendingDownloads(id, QD_SOUND_ASSET_TYPE, id, QD_SOUND_ASSET_TYPE, status, QD_EXSTAT_NONE);
}

} // namespace qdaudiotest
