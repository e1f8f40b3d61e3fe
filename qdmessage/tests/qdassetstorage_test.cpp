#include "qdassetstorage.h"

#include "qddiskcache.h"
#include "qdlogcapture.h"
#include "qdmessagesystem.h"
#include "qdrunframe.h"
#include "qdtemphome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

struct Call
{
    QDUUID id;
    std::int32_t status;
    QDExtStat ext;
    void* user;
};

class RecordingStorage : public QDAssetStorage
{
public:
    struct Queued
    {
        QDUUID id;
        bool duplicate;
    };
    std::vector<Queued> mQueued;

    RecordingStorage(QDMessageSystem* msg = nullptr) : QDAssetStorage(msg, nullptr) {}

    void storeAssetData(const QDTransactionID& tid, QDAssetType::EType type, QDStoreAssetCallback callback,
                        void* user_data, bool, bool is_priority, bool, bool, F64) override
    {
        auto* req = new QDAssetRequest(tid, type);
        req->mUploadCallback = std::move(callback);
        req->mUserData = user_data;
        if (is_priority)
        {
            mPendingUploads.push_front(req);
        }
        else
        {
            mPendingUploads.push_back(req);
        }
    }
    void storeAssetData(const std::string&, const QDTransactionID& tid, QDAssetType::EType type,
                        QDStoreAssetCallback callback, void* user_data, bool temp_file, bool is_priority, bool,
                        F64 timeout) override
    {
        storeAssetData(tid, type, std::move(callback), user_data, temp_file, is_priority, false, false, timeout);
    }
    void storeLocal(const QDUUID& id, QDAssetType::EType type, QDStoreAssetCallback callback)
    {
        auto* req = new QDAssetRequest(id, type);
        req->mUploadCallback = std::move(callback);
        mPendingLocalUploads.push_back(req);
    }
    void logAssetStorageInfo() override {}

protected:
    void _queueDataRequest(const QDUUID& uuid, QDAssetType::EType type, QDGetAssetCallback callback,
                           void* user_data, bool duplicate, bool) override
    {
        auto* req = new QDAssetRequest(uuid, type);
        req->mDownloadCallback = std::move(callback);
        req->mUserData = user_data;
        mPendingDownloads.push_back(req);
        mQueued.push_back({uuid, duplicate});
    }
};

// The asset cache cannot be made twice in one process: this program makes it
// once, before any test, in a home kept for the whole run.
class AssetCacheEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        mHome = std::make_unique<qdtest::TempHome>();
        if (!QDDiskCache::instanceExists())
        {
            QDDiskCache::initParamSingleton(mHome->path("cache"), 1024 * 1024, false);
        }
    }

    void TearDown() override { mHome.reset(); }

private:
    std::unique_ptr<qdtest::TempHome> mHome;
};

[[maybe_unused]] ::testing::Environment* const gAssetCacheEnvironment =
    ::testing::AddGlobalTestEnvironment(new AssetCacheEnvironment);

class AssetStorageTest : public qdtest::TempHomeTest
{
protected:
    void SetUp() override
    {
        mStorage = new RecordingStorage;
        gAssetStorage = mStorage;
    }

    void TearDown() override
    {
        delete mStorage;
        gAssetStorage = nullptr;
    }

    QDGetAssetCallback recorder()
    {
        return [this](const QDUUID& id, QDAssetType::EType, void* user, std::int32_t status, QDExtStat ext) {
            mCalls.push_back({id, status, ext, user});
        };
    }

    RecordingStorage* mStorage = nullptr;
    std::vector<Call> mCalls;
};

int gUserA = 0;
int gUserB = 0;

TEST_F(AssetStorageTest, NullIdsAndCacheHitsAnswerAtOnce)
{
    mStorage->getAssetData(QDUUID(), QDAssetType::AT_SOUND, QDGetAssetCallback(), nullptr);
    mStorage->getAssetData(QDUUID(), QDAssetType::AT_SOUND, recorder(), &gUserA);
    ASSERT_EQ(mCalls.size(), 1u);
    EXPECT_EQ(mCalls[0].status, -4);
    EXPECT_EQ(mCalls[0].ext, 0x00010001u);
    EXPECT_EQ(mCalls[0].user, &gUserA);

    const QDUUID cached = QDUUID::generateNewID();
    std::ofstream(QDDiskCache::getInstance()->metaDataToFilepath(cached.asString(), QDAssetType::AT_SOUND, ""))
        << "OggS";
    EXPECT_TRUE(mStorage->hasLocalAsset(cached, QDAssetType::AT_SOUND));
    mStorage->getAssetData(cached, QDAssetType::AT_SOUND, recorder(), nullptr);
    ASSERT_EQ(mCalls.size(), 2u);
    EXPECT_EQ(mCalls[1].status, 0);
    EXPECT_EQ(mCalls[1].ext, 0xC0000001u);
    EXPECT_TRUE(mStorage->mQueued.empty());
}

TEST_F(AssetStorageTest, DuplicatesAreMergedOrDiscarded)
{
    const QDUUID id = QDUUID::generateNewID();
    qdtest::LogCapture log;
    mStorage->getAssetData(id, QDAssetType::AT_SOUND, recorder(), &gUserA);
    mStorage->getAssetData(id, QDAssetType::AT_SOUND, recorder(), &gUserA);
    mStorage->getAssetData(id, QDAssetType::AT_SOUND, recorder(), &gUserB);
    mStorage->getAssetData(id, QDAssetType::AT_ANIMATION, recorder(), &gUserA);
    ASSERT_EQ(mStorage->mQueued.size(), 3u);
    EXPECT_FALSE(mStorage->mQueued[0].duplicate);
    EXPECT_TRUE(mStorage->mQueued[1].duplicate);
    EXPECT_FALSE(mStorage->mQueued[2].duplicate);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Discarding duplicate request for asset " + id.asString()));

    QDAssetStorage::removeAndCallbackPendingDownloads(id, QDAssetType::AT_SOUND, id, QDAssetType::AT_SOUND, 0, 0);
    ASSERT_EQ(mCalls.size(), 2u);
    EXPECT_EQ(mCalls[0].user, &gUserB);
    EXPECT_EQ(mCalls[1].user, &gUserA);
    EXPECT_EQ(mStorage->getNumPendingDownloads(), 1u);
}

TEST_F(AssetStorageTest, DownloadsPendingOverFiveMinutesTimeOut)
{
    qdtest::TestClock clock;
    auto advance = [&clock](double seconds) {
        clock.advance(seconds);
        QDMessageSystem::getMessageTimeSeconds(true);
    };
    advance(0);
    const QDUUID old_id = QDUUID::generateNewID();
    const QDUUID new_id = QDUUID::generateNewID();
    mStorage->getAssetData(old_id, QDAssetType::AT_SOUND, recorder(), &gUserA);
    advance(200);
    mStorage->getAssetData(new_id, QDAssetType::AT_SOUND, recorder(), &gUserB);
    advance(100);
    // Exactly five minutes is not yet over.
    mStorage->checkForTimeouts();
    EXPECT_TRUE(mCalls.empty());

    // The acknowledgement pass runs the check.
    qdtest::LogCapture log;
    advance(1);
    QDMessageSystem system(0);
    {
        LockMessageChecker lock(&system);
        system.processAcks(lock);
    }
    ASSERT_EQ(mCalls.size(), 1u);
    EXPECT_EQ(mCalls[0].id, old_id);
    EXPECT_EQ(mCalls[0].status, -23016);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "timed out for " + old_id.asString()));
    EXPECT_EQ(mStorage->getNumPendingDownloads(), 1u);
}

TEST_F(AssetStorageTest, DestructionAbortsPendingDownloadsLatestFirst)
{
    const QDUUID first = QDUUID::generateNewID();
    const QDUUID second = QDUUID::generateNewID();
    std::vector<std::int32_t> again;
    mStorage->getAssetData(first, QDAssetType::AT_SOUND,
                           [&](const QDUUID& id, QDAssetType::EType type, void*, std::int32_t status, QDExtStat) {
                               mCalls.push_back({id, status, 0, nullptr});
                               // Asking again while shutting down is answered at once.
                               gAssetStorage->getAssetData(
                                   id, type,
                                   [&](const QDUUID&, QDAssetType::EType, void*, std::int32_t s, QDExtStat) {
                                       again.push_back(s);
                                   },
                                   nullptr);
                           },
                           nullptr);
    mStorage->getAssetData(second, QDAssetType::AT_SOUND, recorder(), nullptr);
    delete mStorage;
    mStorage = nullptr;
    ASSERT_EQ(mCalls.size(), 2u);
    EXPECT_EQ(mCalls[0].id, second);
    EXPECT_EQ(mCalls[0].status, -23017);
    EXPECT_EQ(mCalls[1].id, first);
    EXPECT_EQ(again, std::vector<std::int32_t>({-1}));
}

TEST(AssetStorageErrors, StatusTexts)
{
    EXPECT_STREQ(QDAssetStorage::getErrorString(0), "No error");
    EXPECT_STREQ(QDAssetStorage::getErrorString(-4), "Asset request: asset not found in database");
    EXPECT_STREQ(QDAssetStorage::getErrorString(-23016), "File transfer timeout");
    EXPECT_STREQ(QDAssetStorage::getErrorString(-23017), "Circuit gone");
    EXPECT_STREQ(QDAssetStorage::getErrorString(-5), "Unknown status");
}

} // namespace
