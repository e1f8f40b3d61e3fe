/*
 * Checks how the asset storage answers, merges, times out and aborts requests. RecordingStorage
 * leaves downloads pending instead of fetching them, so a test decides how each one ends: through
 * removeAndCallbackPendingDownloads, a time-out check or the deletion of the storage. The
 * callbacks from recorder() append to mCalls, which makes the order of the answers visible. The
 * disk cache is made once and shared by the tests, so they use newly generated ids to keep their
 * entries apart.
 */
#include "qdassetstorage.h"

#include "qddir.h"
#include "qddiskcache.h"
#include "qdfilesystem.h"
#include "qdlogcapture.h"
#include "qdmessagesystem.h"
#include "qdrunframe.h"
#include "qdtemphome.h"
#include "qdtraceaccumulators.h"
#include "qdtransfermanager.h"
#include "queueingstorage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{

// One answer given to a download callback. The values are copied, so they can be checked after the
// request or the storage has gone.
struct Call
{
    QDUUID id;
    std::int32_t status;
    QDExtStat ext;
    void* user;
};

// A storage whose downloads stop at _queueDataRequest. A request that is answered or discarded
// earlier leaves no entry in mQueued, which is how the tests tell that no fetch was asked for.
class RecordingStorage : public qdtest::QueueingStorage
{
public:
    struct Queued
    {
        QDUUID id;
        bool duplicate;
    };
    std::vector<Queued> mQueued;

    RecordingStorage(QDMessageSystem* msg = nullptr) : QueueingStorage(msg) {}

    // Puts an upload straight into the local list, without going through storeAssetData. No user
    // pointer is set, and the upload test recognises this entry by the null it gets back.
    void storeLocal(const QDUUID& id, QDAssetType::EType type, QDStoreAssetCallback callback)
    {
        auto* req = new QDAssetRequest(id, type);
        req->mUploadCallback = std::move(callback);
        mPendingLocalUploads.push_back(req);
    }

protected:
    void _queueDataRequest(const QDUUID& uuid, QDAssetType::EType type, QDGetAssetCallback callback,
                           void* user_data, bool duplicate, bool) override
    {
        // The callback is moved into the pending request here, so only the id and the flag are
        // left to note afterwards.
        queueDownload(uuid, type, std::move(callback), user_data);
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

    // Runs after the last test, so the directory that holds the cache files outlasts every storage
    // that reads them.
    void TearDown() override { mHome.reset(); }

private:
    // Held by pointer so that the directory is made in SetUp and not during static initialization,
    // when the environment object itself is built.
    std::unique_ptr<qdtest::TempHome> mHome;
};

// Registration has to come before RUN_ALL_TESTS, and the initializer of a namespace-scope variable
// does that without a main() of its own. googletest takes ownership of the environment and deletes
// it; the variable exists only to make the call happen.
[[maybe_unused]] ::testing::Environment* const gAssetCacheEnvironment =
    ::testing::AddGlobalTestEnvironment(new AssetCacheEnvironment);

// Gives each test a new storage, published as gAssetStorage. Tests may delete mStorage themselves
// to watch its destruction, and must then set it to null, or TearDown would delete it a second
// time.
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
        // The storage goes before the global is cleared, because callbacks run from its destructor
        // and may use gAssetStorage. mCalls is still alive here, so aborted requests can be
        // recorded too. A null mStorage is harmless to delete.
        delete mStorage;
        gAssetStorage = nullptr;
    }

    // The callback holds the fixture's address, so it may run as long as the fixture lives, which
    // includes the deletion of the storage. The asset type is not recorded.
    QDGetAssetCallback recorder()
    {
        return [this](const QDUUID& id, QDAssetType::EType, void* user, std::int32_t status, QDExtStat ext) {
            mCalls.push_back({id, status, ext, user});
        };
    }

    RecordingStorage* mStorage = nullptr;
    std::vector<Call> mCalls;
};

// Only the addresses of these two matter: they serve as distinct user pointers that tell one
// requester from another.
int gUserA = 0;
int gUserB = 0;

TEST_F(AssetStorageTest, NullIdsAndCacheHitsAnswerAtOnce)
{
    // Without a callback there is nobody to tell, so this call must pass quietly. The single entry
    // expected below belongs to the second call.
    mStorage->getAssetData(QDUUID(), QDAssetType::AT_SOUND, QDGetAssetCallback(), nullptr);
    mStorage->getAssetData(QDUUID(), QDAssetType::AT_SOUND, recorder(), &gUserA);
    ASSERT_EQ(mCalls.size(), 1u);
    EXPECT_EQ(mCalls[0].status, -4);
    EXPECT_EQ(mCalls[0].ext, 0x00010001u);
    EXPECT_EQ(mCalls[0].user, &gUserA);

    const QDUUID cached = QDUUID::generateNewID();
    // The temporary stream is closed at the end of the statement, so the four bytes are in the
    // file before the storage looks for it. The content must not be empty, since an empty entry
    // does not count as a local asset.
    std::ofstream(QDDiskCache::getInstance()->metaDataToFilepath(cached.asString(), QDAssetType::AT_SOUND, ""))
        << "OggS";
    EXPECT_TRUE(mStorage->hasLocalAsset(cached, QDAssetType::AT_SOUND));
    mStorage->getAssetData(cached, QDAssetType::AT_SOUND, recorder(), nullptr);
    ASSERT_EQ(mCalls.size(), 2u);
    EXPECT_EQ(mCalls[1].status, 0);
    EXPECT_EQ(mCalls[1].ext, 0xC0000001u);
    // Neither the null ids nor the cache hit may get as far as a fetch.
    EXPECT_TRUE(mStorage->mQueued.empty());
}

TEST_F(AssetStorageTest, DuplicatesAreMergedOrDiscarded)
{
    const QDUUID id = QDUUID::generateNewID();
    qdtest::LogCapture log;
    mStorage->getAssetData(id, QDAssetType::AT_SOUND, recorder(), &gUserA);
    // Same id, type and user as the request already pending: it is dropped with a warning and adds
    // nothing to mQueued.
    mStorage->getAssetData(id, QDAssetType::AT_SOUND, recorder(), &gUserA);
    // Another user still needs an answer, so this one is queued, but marked as a duplicate of a
    // fetch under way.
    mStorage->getAssetData(id, QDAssetType::AT_SOUND, recorder(), &gUserB);
    // The type belongs to the key: the same id as an animation is a request of its own. Four calls
    // thus leave three entries, flagged false, true, false.
    mStorage->getAssetData(id, QDAssetType::AT_ANIMATION, recorder(), &gUserA);
    ASSERT_EQ(mStorage->mQueued.size(), 3u);
    EXPECT_FALSE(mStorage->mQueued[0].duplicate);
    EXPECT_TRUE(mStorage->mQueued[1].duplicate);
    EXPECT_FALSE(mStorage->mQueued[2].duplicate);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Discarding duplicate request for asset " + id.asString()));

    // One result ends both sound requests, the later one (gUserB) first. The animation request has
    // another type and stays, which is the one download still counted.
    QDAssetStorage::removeAndCallbackPendingDownloads(id, QDAssetType::AT_SOUND, id, QDAssetType::AT_SOUND, 0, 0);
    ASSERT_EQ(mCalls.size(), 2u);
    EXPECT_EQ(mCalls[0].user, &gUserB);
    EXPECT_EQ(mCalls[1].user, &gUserA);
    EXPECT_EQ(mStorage->getNumPendingDownloads(), 1u);
}

TEST_F(AssetStorageTest, DownloadsPendingOverFiveMinutesTimeOut)
{
    qdtest::TestClock clock;
    // Moving the clock is followed by a forced reading, so that the message time takes up the new
    // value before the storage uses it.
    auto advance = [&clock](double seconds) {
        clock.advance(seconds);
        QDMessageSystem::getMessageTimeSeconds(true);
    };
    // Brings the message time onto the test clock before the first request is made.
    advance(0);
    const QDUUID old_id = QDUUID::generateNewID();
    const QDUUID new_id = QDUUID::generateNewID();
    // Asked for at 0 s, the other at 200 s. At 300 s the old request is exactly 300 s old and
    // stays; at 301 s it is over the limit, while the new one is 101 s old and remains pending.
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
    // checkForTimeouts is not called directly this time: the time-out has to come out of
    // processAcks.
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
    // Filled by reference while the destructor runs, so it has to be declared before the storage
    // is deleted.
    std::vector<std::int32_t> again;
    mStorage->getAssetData(first, QDAssetType::AT_SOUND,
                           [&](const QDUUID& id, QDAssetType::EType type, void*, std::int32_t status, QDExtStat) {
                               // The ext value is stored as 0 and not checked; this test is about
                               // the order and the statuses.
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
    // The second request is aborted first, then the first one. The repeated request made inside
    // that last callback ends with -1 instead of becoming a new pending download that nobody would
    // finish.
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
    // A code without a text of its own gets a fallback text, so the result can be printed for any
    // of these values.
    EXPECT_STREQ(QDAssetStorage::getErrorString(-5), "Unknown status");
}

// Counts the failures the storage reports while it lives.
class FailureCount
{
public:
    // The group is made current first, so later counts land in it, and the base is read after
    // that. value() then starts at 0 whatever the sum was.
    FailureCount()
    {
        mGroup.makeCurrent();
        mBase = total();
    }
    // Takes the group out of use before mGroup is destroyed, so that nothing counts into a dead
    // object.
    ~FailureCount() { QDTrace::AccumulatorBufferGroup::clearCurrent(); }
    double value() const { return total() - mBase; }

private:
    // The statistic is a static member of the storage class and supplies only the index; the sum
    // lies in this group. It can therefore be read after the storage is deleted.
    double total() const { return mGroup.mCounts[QDAssetStorage::sFailedDownloadCount.getIndex()].mSum; }

    QDTrace::AccumulatorBufferGroup mGroup;
    double mBase = 0.0;
};

// The count goes 0, 1, 3: a null id without a callback adds nothing, the same with a callback adds
// one, and a failed fetch with two waiting users adds one for each. The abort at the end leaves it
// at 3.
TEST_F(AssetStorageTest, FailuresAreCountedOnlyWhenSomeoneIsTold)
{
    FailureCount failures;
    mStorage->getAssetData(QDUUID(), QDAssetType::AT_SOUND, QDGetAssetCallback(), nullptr);
    EXPECT_EQ(failures.value(), 0.0);
    mStorage->getAssetData(QDUUID(), QDAssetType::AT_SOUND, recorder(), nullptr);
    EXPECT_EQ(failures.value(), 1.0);

    const QDUUID id = QDUUID::generateNewID();
    mStorage->getAssetData(id, QDAssetType::AT_SOUND, recorder(), &gUserA);
    mStorage->getAssetData(id, QDAssetType::AT_SOUND, recorder(), &gUserB);
    QDAssetStorage::removeAndCallbackPendingDownloads(id, QDAssetType::AT_SOUND, id, QDAssetType::AT_SOUND, -1, 0);
    EXPECT_EQ(failures.value(), 3.0);
    // Time-outs and aborts are not counted.
    mStorage->getAssetData(QDUUID::generateNewID(), QDAssetType::AT_SOUND, recorder(), nullptr);
    delete mStorage;
    mStorage = nullptr;
    EXPECT_EQ(failures.value(), 3.0);
}

TEST_F(AssetStorageTest, AnEmptyCacheEntryIsFetchedAnew)
{
    const QDUUID id = QDUUID::generateNewID();
    // Opening and closing the stream without writing leaves a file of length zero, which must be
    // treated as missing and fetched like any other asset.
    std::ofstream(QDDiskCache::getInstance()->metaDataToFilepath(id.asString(), QDAssetType::AT_SOUND, ""));
    EXPECT_FALSE(mStorage->hasLocalAsset(id, QDAssetType::AT_SOUND));
    mStorage->getAssetData(id, QDAssetType::AT_SOUND, recorder(), nullptr);
    EXPECT_TRUE(mCalls.empty());
    ASSERT_EQ(mStorage->mQueued.size(), 1u);
    EXPECT_FALSE(mStorage->mQueued[0].duplicate);
}

TEST_F(AssetStorageTest, UploadsEndByTheirIdAndTypeAndSurviveTimeouts)
{
    std::vector<std::pair<void*, std::int32_t>> uploads;
    // Keeps the user pointer and status of each answer; the position in the vector shows the
    // order.
    auto done = [&](const QDUUID&, void* user, std::int32_t status, QDExtStat) { uploads.emplace_back(user, status); };
    const QDUUID a = QDUUID::generateNewID();
    const QDUUID b = QDUUID::generateNewID();
    mStorage->storeAssetData(a, QDAssetType::AT_NOTECARD, done, &gUserA, false, false, false, false, 0.0);
    mStorage->storeAssetData(a, QDAssetType::AT_NOTECARD, done, &gUserB, false, true, false, false, 0.0);
    // Same id but another type, so the notecard results below must not end it. It is the upload
    // left over for the destructor.
    mStorage->storeAssetData(a, QDAssetType::AT_SOUND, done, nullptr, false, false, false, false, 0.0);
    mStorage->storeLocal(a, QDAssetType::AT_NOTECARD, done);
    mStorage->storeAssetData(b, QDAssetType::AT_NOTECARD, done, nullptr, false, false, false, false, 0.0);
    // Five uploads were started, but the one in the local list is not part of this count.
    EXPECT_EQ(mStorage->getNumPendingUploads(), 4);

    qdtest::TestClock clock;
    QDMessageSystem::getMessageTimeSeconds(true);
    // An hour is twelve times the limit for downloads, and still no upload may be ended by the
    // check.
    clock.advance(3600);
    QDMessageSystem::getMessageTimeSeconds(true);
    mStorage->checkForTimeouts();
    EXPECT_TRUE(uploads.empty());

    // Ends the uploads that match both id and type, the local one included. Success reports 0; the
    // call with false further down reports -1. Of the four counted uploads this takes two and the
    // call for the other id one, which leaves one.
    mStorage->_callUploadCallbacks(a, QDAssetType::AT_NOTECARD, true, 0);
    // The local upload, then the two others latest-collected first.
    ASSERT_EQ(uploads.size(), 3u);
    EXPECT_EQ(uploads[0].first, nullptr);
    EXPECT_EQ(uploads[1].first, &gUserA);
    EXPECT_EQ(uploads[2].first, &gUserB);
    EXPECT_EQ(uploads[2].second, 0);
    mStorage->_callUploadCallbacks(b, QDAssetType::AT_NOTECARD, false, 0);
    EXPECT_EQ(uploads.back().second, -1);
    EXPECT_EQ(mStorage->getNumPendingUploads(), 1);

    // Destruction aborts the last one.
    delete mStorage;
    mStorage = nullptr;
    EXPECT_EQ(uploads.back().second, -23017);
}

TEST_F(AssetStorageTest, SimulatorFetchesWithoutAHostOrWithANullIdFailAtOnce)
{
    FailureCount failures;
    qdtest::LogCapture log;
    // The asset id is valid here but there is neither a host nor an upstream, so the missing host
    // alone causes the failure. Below it is the other way round: a host is given and the id is
    // null, which yields a different status and ext.
    mStorage->getInvItemAsset(QDHost(), QDUUID(), QDUUID(), QDUUID(), QDUUID(), QDUUID(), QDUUID::generateNewID(),
                              QDAssetType::AT_NOTECARD, recorder(), &gUserA);
    ASSERT_EQ(mCalls.size(), 1u);
    EXPECT_EQ(mCalls[0].status, -23017);
    EXPECT_EQ(mCalls[0].ext, 0x00010002u);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN,
                             "Attempt to move asset data request upstream w/o valid upstream provider"));
    mStorage->getEstateAsset(QDHost(0x0100007f, 9), QDUUID(), QDUUID(), QDUUID(), QDAssetType::AT_NOTECARD,
                             ESTATE_ASSET_COVENANT, recorder(), nullptr);
    ASSERT_EQ(mCalls.size(), 2u);
    EXPECT_EQ(mCalls[1].status, -4);
    EXPECT_EQ(mCalls[1].ext, 0x00010001u);
    EXPECT_EQ(failures.value(), 2.0);
    // Both requests failed before a connection was opened for them.
    EXPECT_EQ(gTransferManager.getConnectionCount(), 0u);

    // A cached asset is answered from the cache before any transfer.
    const QDUUID cached = QDUUID::generateNewID();
    std::ofstream(QDDiskCache::getInstance()->metaDataToFilepath(cached.asString(), QDAssetType::AT_NOTECARD, ""))
        << "text";
    mStorage->getInvItemAsset(QDHost(0x0100007f, 9), QDUUID(), QDUUID(), QDUUID(), QDUUID(), QDUUID(), cached,
                              QDAssetType::AT_NOTECARD, recorder(), nullptr);
    // No host is given here, yet the request succeeds: a cached asset is found before the host
    // matters.
    mStorage->getEstateAsset(QDHost(), QDUUID(), QDUUID(), cached, QDAssetType::AT_NOTECARD, ESTATE_ASSET_COVENANT,
                             recorder(), nullptr);
    ASSERT_EQ(mCalls.size(), 4u);
    EXPECT_EQ(mCalls[2].ext, 0xC0000001u);
    EXPECT_EQ(mCalls[3].ext, 0xC0000001u);
    EXPECT_EQ(gTransferManager.getConnectionCount(), 0u);
}

TEST_F(AssetStorageTest, TheUpstreamHostCarriesRequestsWithoutAnObjectSimulator)
{
    const QDHost upstream(0x0100007f, 9);
    mStorage->setUpstream(upstream);
    // The host is left out, as in the failing case above, but now the upstream takes its place.
    // The null asset id does not end an inventory item request either; it goes out and waits for
    // the transfer.
    mStorage->getInvItemAsset(QDHost(), QDUUID(), QDUUID(), QDUUID(), QDUUID(), QDUUID(), QDUUID(),
                              QDAssetType::AT_NOTECARD, recorder(), nullptr);
    EXPECT_TRUE(mCalls.empty());
    QDTransferTargetChannel* channel = gTransferManager.getTargetChannel(upstream, TRANSFER_CHANNEL_ASSET);
    EXPECT_EQ(channel->getTargetCount(), 1u);
    // Aborts the waiting transfer, whose callback has run by the time this returns. It also takes
    // the connection out of the global manager, where other tests expect to find none.
    gTransferManager.cleanupConnection(upstream);
    // The storage has not gone: the abort is reported as a failed request.
    ASSERT_EQ(mCalls.size(), 1u);
    EXPECT_EQ(mCalls[0].status, -1);
}

void onLegacy(const char* filename, const QDUUID&, void* user_data, std::int32_t status, QDExtStat)
{
    // A plain function can capture nothing, so the vector arrives as user_data. The file name is
    // turned into a std::string, so it must never be null; a failed request passes an empty
    // string.
    static_cast<std::vector<std::pair<std::string, std::int32_t>>*>(user_data)->emplace_back(filename, status);
}

TEST_F(AssetStorageTest, TheFileNameInterfaceCopiesTheAssetIntoTheCacheDirectory)
{
    // Places the application directories under this test's own home. The copy is written there,
    // apart from the shared disk cache that holds the original.
    gDirUtilp->initAppDirs("Vantomere", mHome.path("app"));
    // The directory has to exist before the asset is asked for, because the copy is created inside
    // it.
    std::filesystem::create_directories(gDirUtilp->getExpandedFilename(QD_PATH_CACHE, ""));
    std::vector<std::pair<std::string, std::int32_t>> got;
    const QDUUID cached = QDUUID::generateNewID();
    std::ofstream(QDDiskCache::getInstance()->metaDataToFilepath(cached.asString(), QDAssetType::AT_SOUND, ""))
        << "OggS-data";
    mStorage->getAssetData(cached, QDAssetType::AT_SOUND, onLegacy, &got);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].second, 0);
    // The copy is named after the asset id, with an extension that follows from the type.
    EXPECT_EQ(got[0].first, gDirUtilp->getExpandedFilename(QD_PATH_CACHE, cached.asString()) + ".sound");
    std::ifstream copy(got[0].first, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), std::istreambuf_iterator<char>()), "OggS-data");

    // A pending request from the same caller is not repeated; a failed one
    // hands over no file name.
    const QDUUID missing = QDUUID::generateNewID();
    mStorage->getAssetData(missing, QDAssetType::AT_SOUND, onLegacy, &got);
    mStorage->getAssetData(missing, QDAssetType::AT_SOUND, onLegacy, &got);
    EXPECT_EQ(mStorage->getNumPendingDownloads(), 1u);
    // Ends the one pending request. Together with the cached asset that makes two answers; a third
    // would mean that the repeated call had been queued as well.
    QDAssetStorage::removeAndCallbackPendingDownloads(missing, QDAssetType::AT_SOUND, missing,
                                                      QDAssetType::AT_SOUND, -4, 0);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].first, "");
    EXPECT_EQ(got[1].second, -4);
}

TEST(AssetStorageRecords, NamesDescriptionsAndRequestDetails)
{
    QDAssetInfo info;
    std::string name = "ab|cd|" + std::string(64, 'x');
    info.setName(name);
    // The name is cut to 63 characters before the bars are removed: 70 characters become 63, and
    // dropping the two bars leaves 61. Done the other way round, 68 would be cut to 63.
    EXPECT_EQ(info.mName.size(), 61u);
    EXPECT_EQ(info.mName.substr(0, 4), "abcd");
    info.setDescription("first");
    // An empty description does not erase the one already set, while a long one is cut to 127
    // characters.
    info.setDescription("");
    EXPECT_EQ(info.mDescription, "first");
    info.setDescription(std::string(200, 'd'));
    EXPECT_EQ(info.mDescription.size(), 127u);

    QDEstateAssetRequest estate(QDUUID::generateNewID(), QDAssetType::AT_NOTECARD, ESTATE_ASSET_COVENANT);
    estate.mUserData = &estate;
    // getCopy hands over a new object that the caller has to delete. It is returned as the base
    // type, so the cast checks that the copy kept its derived class and did not lose the estate
    // fields.
    std::unique_ptr<QDBaseDownloadRequest> copy(estate.getCopy());
    auto* as_estate = dynamic_cast<QDEstateAssetRequest*>(copy.get());
    ASSERT_NE(as_estate, nullptr);
    EXPECT_EQ(as_estate->mEstateAssetType, ESTATE_ASSET_COVENANT);
    EXPECT_EQ(as_estate->mUserData, &estate);
    EXPECT_EQ(as_estate->mUUID, estate.mUUID);

    QDAssetRequest request(QDUUID::generateNewID(), QDAssetType::AT_SOUND);
    request.mIsPriority = true;
    const QDSD full = request.getFullDetails();
    EXPECT_EQ(full["asset_id"].asUUID(), request.mUUID);
    EXPECT_EQ(full["type"].asString(), "sound");
    EXPECT_EQ(full["is_priority"].asInteger(), 1);
    EXPECT_EQ(full["data_is_in_vfs"].asInteger(), 0);
    EXPECT_EQ(full["time_string"].asString().size(), 25u);
}

TEST_F(AssetStorageTest, RequestTypesOutsideTheThreeAreWarnedAbout)
{
    qdtest::LogCapture log;
    // The lookup returns null for an unknown type, so callers have to test the list before using
    // it. The name lookup returns an empty string instead.
    EXPECT_EQ(mStorage->getRequestList(QDAssetStorage::ERequestType(7)), nullptr);
    EXPECT_EQ(mStorage->getRequestName(QDAssetStorage::ERequestType(7)), "");
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Unable to find request list for request type '7'"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Unable to find request name for request type '7'"));
    EXPECT_EQ(mStorage->getRequestName(QDAssetStorage::RT_LOCALUPLOAD), "localupload");
}

} // namespace
