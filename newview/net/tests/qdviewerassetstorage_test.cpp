/*
 * Drives asset downloads and uploads through the viewer's asset storage from end to end. Downloads
 * run in coroutines that fetch from a local HTTP server through the region's ViewerAsset
 * capability, so frames must run for them to progress; uploads go out as AssetUploadRequest
 * messages, which a test simulator decodes into mUploads when pumped. The callbacks of both append
 * to mAnswers, and cached() reads back what reached the disk cache. That cache is shared by the
 * whole process, so the tests use different asset ids, while region, messaging and storage are
 * built anew for each test.
 */
#include "qdviewerassetstorage.h"

#include "httprequest.h"
#include "httpstats.h"
#include "nettestsupport.h"
#include "qdagent.h"
#include "qdapr.h"
#include "qdassetcaptestserver.h"
#include "qdcoprocedure.h"
#include "qddiskcache.h"
#include "qdfilesystem.h"
#include "qdformat.h"
#include "qdlogcapture.h"
#include "qdmessageprehash.h"
#include "qdmessagesystem.h"
#include "qdrunframe.h"
#include "qdtemphome.h"
#include "qdtemplatemessagereader.h"
#include "qdtestsimulator.h"
#include "qdtracerecording.h"
#include "qdtracethreadrecorder.h"
#include "qdviewerassetstats.h"
#include "qdviewerregion.h"
#include "qdworld.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Delivery = qdtest::AssetCapTestServer::Delivery;

// The asset cache can be made once per process: before any test, in a home
// kept for the whole run.
class AssetCacheEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        mHome = std::make_unique<qdtest::TempHome>();
        // The parameters can be given to the singleton once, so a cache that already exists in the
        // process is left as it is.
        if (!QDDiskCache::instanceExists())
        {
            QDDiskCache::initParamSingleton(mHome->path("asset-cache"), 16 * 1024 * 1024, false);
        }
    }
    void TearDown() override { mHome.reset(); }

private:
    std::unique_ptr<qdtest::TempHome> mHome;
};

// Registered while globals are initialised, before the tests run. GoogleTest takes ownership of
// the environment and deletes it, so nothing here may; the variable exists for its initialiser
// alone.
[[maybe_unused]] ::testing::Environment* const gAssetCacheEnvironment =
    ::testing::AddGlobalTestEnvironment(new AssetCacheEnvironment);

// The arguments of one callback. Uploads and downloads share it, so it leaves out the asset type,
// which upload callbacks do not receive.
struct Answer
{
    QDUUID id;
    void* user;
    std::int32_t status;
    QDExtStat ext;
};

// Reads an entry straight from the cache, past the storage. The marker for a missing entry keeps
// it apart from an entry that exists but is empty, which would give an empty string.
std::string cached(const QDUUID& id, QDAssetType::EType type)
{
    if (!QDFileSystem::getExists(id, type))
    {
        return "<absent>";
    }
    QDFileSystem file(id, type, QDFileSystem::READ);
    std::string bytes(static_cast<std::size_t>(file.getSize()), '\0');
    file.read(reinterpret_cast<std::uint8_t*>(bytes.data()), file.getSize());
    return bytes;
}

// Just their addresses are used, as user pointers that tell which request an answer belongs to.
int gUserA = 0;
int gUserB = 0;

class QDViewerAssetStorageTest : public QDNetHttpTest
{
protected:
    void SetUp() override
    {
        QDCore::HttpRequest::createService();
        // Downloads go in the application's texture fetch class, number 1.
        ASSERT_EQ(1u, QDCore::HttpRequest::createPolicyClass());
        QDCore::HttpRequest::startThread();
        mFrames = std::make_unique<qdtest::FrameRunner>();
        ASSERT_TRUE(qdStartTestMessaging());
        gMessageSystem->enableCircuit(mSim.host(), FALSE);
        mSim.onMessage(
            [this](const qdtest::TestSimulator::Received& message, QDTemplateMessageReader& reader)
            {
                // Other messages are ignored, so the size of mUploads is the number of upload
                // requests that arrived.
                if (message.name != "AssetUploadRequest")
                {
                    return;
                }
                Upload upload;
                reader.getUUID(_PREHASH_AssetBlock, _PREHASH_TransactionID, upload.tid);
                S8 type = 0;
                reader.getS8(_PREHASH_AssetBlock, _PREHASH_Type, type);
                upload.type = type;
                BOOL flag = FALSE;
                reader.getBOOL(_PREHASH_AssetBlock, _PREHASH_Tempfile, flag);
                upload.tempfile = flag;
                reader.getBOOL(_PREHASH_AssetBlock, _PREHASH_StoreLocal, flag);
                upload.storeLocal = flag;
                const S32 size = reader.getSize(_PREHASH_AssetBlock, _PREHASH_AssetData);
                // A size of zero or below gives an empty vector. Cast directly, a negative one
                // would turn into a huge allocation.
                upload.data.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
                if (size > 0)
                {
                    reader.getBinaryData(_PREHASH_AssetBlock, _PREHASH_AssetData, upload.data.data(), size);
                }
                mUploads.push_back(upload);
            });

        QDWorld::createInstance();
        mRegion = QDWorld::getInstance()->addRegion(1000, mSim.host());
        mRegion->setRegionID(mRegionID);
        // The capability is set before the region is marked as having received its capabilities,
        // because that mark is what lets waiting downloads go on and look for the URL.
        mRegion->setCapability("ViewerAsset", mServer.capUrl());
        mRegion->setCapabilitiesReceived();
        gAgent.setRegion(mRegion);
        // Asset ids of uploads are made from the transaction id and this session id, so the tests
        // need a known value to work out the same ids.
        gAgent.setSecureSessionID(QDUUID("5ec00000-0000-4000-8000-000000000001"));

        mStorage = std::make_unique<QDViewerAssetStorage>(gMessageSystem, nullptr);
        gAssetStorage = mStorage.get();
    }

    void TearDown() override
    {
        // A test may end with answers still held back. They are released first so that the
        // download coroutines can finish, and the storage is dropped after their count has reached
        // zero.
        mServer.releaseSlow();
        mFrames->runUntilFromOtherThread([] { return QDViewerAssetStorage::getAssetCoroCount() == 0; });
        dropStorage();
        mFrames->endCoroutines();
        // Removes the coroutine pools along with their manager, so that the next test does not
        // inherit them. It comes before the frame runner that drove them goes.
        QDCoprocedureManager::deleteSingleton();
        mFrames.reset();
        gAgent.setRegion(nullptr);
        // The regions go with the world, which is why the agent's pointer to one is cleared first.
        QDWorld::deleteSingleton();
        end_messaging_system(false);
        QDCore::HttpRequest::destroyService();
    }

    // The global pointer is cleared before the object dies, so code running during the destructor
    // cannot find a half-destroyed storage through it. Harmless when a test has already reset
    // mStorage.
    void dropStorage()
    {
        gAssetStorage = nullptr;
        mStorage.reset();
    }

    // The callback captures the fixture. Requests still pending when the storage is destroyed are
    // answered at that moment, so the storage must go while mAnswers is alive; TearDown() sees to
    // that.
    QDGetAssetCallback recorder()
    {
        return [this](const QDUUID& id, QDAssetType::EType, void* user, std::int32_t status, QDExtStat ext)
        { mAnswers.push_back({id, user, status, ext}); };
    }

    QDStoreAssetCallback uploadRecorder()
    {
        return [this](const QDUUID& id, void* user, std::int32_t status, QDExtStat ext)
        { mAnswers.push_back({id, user, status, ext}); };
    }

    // The coroutines need frames to send their GETs.
    bool slowHeld(std::size_t count)
    {
        // Waiting for the server to hold a request proves that the GET has really left, so that a
        // test can act in the middle of a download.
        return mFrames->runUntilFromOtherThread([&] { return mServer.slowWaiting() >= count; });
    }

    // The clock moves a second a frame, so that the HTTP service's waits
    // between retries pass.
    bool answered(std::size_t count)
    {
        return mFrames->runUntilFromOtherThread(
            [&]
            {
                mFrames->clock().advance(1.0);
                return mAnswers.size() >= count;
            });
    }

    void pumpSimulator()
    {
        // No frames are run here: unlike downloads, the upload messages in these tests are sent
        // without a coroutine having to progress.
        for (int i = 0; i < 3; ++i)
        {
            mSim.pump();
        }
    }

    void putInCache(const QDUUID& id, QDAssetType::EType type, std::size_t size)
    {
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i)
        {
            // A pattern that differs between neighbouring bytes and wraps at 256: byte 1 is 7,
            // byte 36 is 252 and byte 37 is 3. A test can tell from it that cached data was sent
            // and not a blank buffer.
            bytes[i] = static_cast<std::uint8_t>(i * 7);
        }
        QDFileSystem file(id, type, QDFileSystem::WRITE);
        // A failed assertion leaves just this helper, not the test that called it.
        ASSERT_TRUE(file.write(bytes.data(), static_cast<std::int32_t>(size)));
    }

    // The fields of one AssetUploadRequest as the simulator decoded them from the wire.
    struct Upload
    {
        QDUUID tid;
        int type = -1;
        bool tempfile = false;
        bool storeLocal = false;
        std::vector<U8> data;
    };

    qdtest::AssetCapTestServer mServer;
    qdtest::TestSimulator mSim{qdtest::installed_template_file()};
    std::unique_ptr<qdtest::FrameRunner> mFrames;
    std::unique_ptr<QDViewerAssetStorage> mStorage;
    // Not owned: it comes from QDWorld::addRegion() and is gone once TearDown() deletes the world.
    QDViewerRegion* mRegion = nullptr;
    const QDUUID mRegionID{"8e600000-0000-4000-8000-000000000001"};
    std::vector<Answer> mAnswers;
    std::vector<Upload> mUploads;
};

TEST(QDViewerAssetStorageURL, TypeNameAndId)
{
    const QDUUID id("0a000000-0000-4000-8000-00000000000a");
    EXPECT_EQ("http://sim/cap/1/?texture_id=0a000000-0000-4000-8000-00000000000a",
              QDViewerAssetStorage::getAssetURL("http://sim/cap/1", id, QDAssetType::AT_TEXTURE));
    // The slash before the query is added by getAssetURL() itself, so even the bare base "u"
    // becomes "u/?mesh_id=" and the id.
    EXPECT_EQ("u/?mesh_id=0a000000-0000-4000-8000-00000000000a",
              QDViewerAssetStorage::getAssetURL("u", id, QDAssetType::AT_MESH));
}

TEST_F(QDViewerAssetStorageTest, DownloadIsCachedAndSharedByDuplicates)
{
    const QDUUID id("0a000000-0000-4000-8000-000000000001");
    mServer.setAsset("texture", id.asString(), "texture bytes", Delivery::SLOW);
    mStorage->getAssetData(id, QDAssetType::AT_TEXTURE, recorder(), &gUserA);
    // The second request is made when the first GET is already at the server, so it has to join a
    // running download rather than one that is still queued.
    ASSERT_TRUE(slowHeld(1));
    mStorage->getAssetData(id, QDAssetType::AT_TEXTURE, recorder(), &gUserB);
    // Pending counts requests, not GETs: two callers wait here on a single transfer.
    EXPECT_EQ(2u, mStorage->getNumPendingDownloads());
    mServer.releaseSlow();
    ASSERT_TRUE(answered(2));

    EXPECT_EQ(1u, mServer.requestsFor("texture", id.asString()));
    EXPECT_EQ("/cap/viewer-asset/?texture_id=" + id.asString(), mServer.targets().at(0));
    for (const Answer& answer : mAnswers)
    {
        EXPECT_EQ(id, answer.id);
        EXPECT_EQ(0, answer.status);
        EXPECT_EQ(QD_EXSTAT_NONE, answer.ext);
    }
    // Callers sharing a download are answered newest first, so B, who asked second, comes before
    // A.
    EXPECT_EQ(&gUserB, mAnswers[0].user);
    EXPECT_EQ(&gUserA, mAnswers[1].user);
    EXPECT_EQ("texture bytes", cached(id, QDAssetType::AT_TEXTURE));
    EXPECT_EQ(0u, mStorage->getNumPendingDownloads());
    // The request counter rises for both callers, while started, completed and succeeded count the
    // one transfer. The byte total is the 13 characters of "texture bytes".
    EXPECT_EQ(2, mStorage->getCountRequests());
    EXPECT_EQ(1, mStorage->getCountStarted());
    EXPECT_EQ(1, mStorage->getCountCompleted());
    EXPECT_EQ(1, mStorage->getCountSucceeded());
    EXPECT_EQ(13, mStorage->getTotalBytesFetched());

    // Now a cache hit: no second GET.
    mStorage->getAssetData(id, QDAssetType::AT_TEXTURE, recorder(), &gUserA);
    // No frame has run since the call, so a cache hit answers within getAssetData() itself, with
    // its own extended status.
    ASSERT_EQ(3u, mAnswers.size());
    EXPECT_EQ(QD_EXSTAT_CACHE_HIT, mAnswers[2].ext);
    EXPECT_EQ(1u, mServer.requestCount());
}

TEST_F(QDViewerAssetStorageTest, FailedDownloadsLeaveTheCacheUntouched)
{
    struct Case
    {
        const char* name;
        bool served;
        std::string body;
        Delivery delivery;
    };
    // The server does not know the first asset and sends zero bytes for the second. Both must end
    // as failed requests, without leaving an empty cache entry that a later request would take for
    // a hit.
    const std::vector<Case> cases = {
        {"not found", false, "", Delivery::WHOLE},
        {"empty body", true, "", Delivery::WHOLE},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The counter supplies the last digit of the id, so the table may grow to nine cases
        // before the id gets too long.
        const QDUUID id("0b000000-0000-4000-8000-00000000000" + std::to_string(++n));
        if (c.served)
        {
            mServer.setAsset("sound", id.asString(), c.body, c.delivery);
        }
        mAnswers.clear();
        mStorage->getAssetData(id, QDAssetType::AT_SOUND, recorder(), &gUserA);
        ASSERT_TRUE(answered(1));
        EXPECT_EQ(QD_ERR_ASSET_REQUEST_FAILED, mAnswers[0].status);
        EXPECT_EQ(QD_EXSTAT_NONE, mAnswers[0].ext);
        EXPECT_EQ("<absent>", cached(id, QDAssetType::AT_SOUND));
    }
    EXPECT_EQ(0, mStorage->getCountSucceeded());
    // A failed transfer still counts as completed: two completed, none succeeded.
    EXPECT_EQ(2, mStorage->getCountCompleted());
}

TEST_F(QDViewerAssetStorageTest, TruncatedBodyIsRetriedAndNeverCachedInPart)
{
    const QDUUID id("0b000000-0000-4000-8000-0000000000ff");
    const std::string body(5000, 'm');
    // The first answer breaks off early and the second is whole, which explains the two GETs
    // below. The caller gets one answer, and the byte total is 5000, without the part that was
    // thrown away.
    mServer.setAsset("mesh", id.asString(), body, Delivery::TRUNCATED_ONCE);
    mStorage->getAssetData(id, QDAssetType::AT_MESH, recorder(), &gUserA);
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(0, mAnswers[0].status);
    EXPECT_EQ(2u, mServer.requestsFor("mesh", id.asString()));
    EXPECT_EQ(body, cached(id, QDAssetType::AT_MESH));
    EXPECT_EQ(5000, mStorage->getTotalBytesFetched());
}

TEST_F(QDViewerAssetStorageTest, DownloadsInFlightAreBoundedByThePool)
{
    std::vector<QDUUID> ids;
    for (int i = 0; i < 12; ++i)
    {
        // Two decimal digits, 00 to 11, are valid hexadecimal as well and keep the twelve ids
        // distinct.
        ids.emplace_back(qdformat("0c000000-0000-4000-8000-0000000000%02d", i));
        mServer.setAsset("texture", ids.back().asString(), "slow asset " + std::to_string(i), Delivery::SLOW);
        mStorage->getAssetData(ids.back(), QDAssetType::AT_TEXTURE, recorder(), &gUserA);
    }
    ASSERT_TRUE(slowHeld(5));
    // An extra frame in which a sixth GET could start, if the limit of five did not hold.
    mFrames->runFrame();
    EXPECT_EQ(5u, mServer.inFlight());
    mServer.releaseSlow();
    ASSERT_TRUE(answered(12));
    // The peak covers the seven downloads that started after the release too: they took over free
    // places in the pool without exceeding five.
    EXPECT_EQ(5u, mServer.peakInFlight());
    EXPECT_EQ(12, mStorage->getCountSucceeded());
    EXPECT_EQ("slow asset 11", cached(ids[11], QDAssetType::AT_TEXTURE));
}

TEST_F(QDViewerAssetStorageTest, WaitsForCapabilitiesThenFetches)
{
    QDViewerRegion* region = QDWorld::getInstance()->addRegion(2000, QDHost(std::string("127.0.0.1:13002")));
    const QDUUID region_id("8e600000-0000-4000-8000-000000000002");
    region->setRegionID(region_id);
    // The agent moves to a region without capabilities, so the request below has a region but no
    // URL to fetch from yet.
    gAgent.setRegion(region);

    const QDUUID id("0d000000-0000-4000-8000-000000000001");
    mServer.setAsset("landmark", id.asString(), "landmark");
    qdtest::LogCapture log;
    mStorage->getAssetData(id, QDAssetType::AT_LANDMARK, recorder(), &gUserA);
    // The predicate does not come true, so this uses up its full allowance of frames. The request
    // must still be waiting afterwards, neither failed nor sent.
    mFrames->runUntil([] { return false; }, 20, 1.0);
    EXPECT_TRUE(mAnswers.empty());
    EXPECT_EQ(0u, mServer.requestCount());
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Waiting for capabilities"));

    region->setCapability("ViewerAsset", mServer.capUrl());
    region->setCapabilitiesReceived();
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(0, mAnswers[0].status);
    // The URL comes from the region that was waited for and is kept by the storage.
    EXPECT_EQ(mServer.capUrl(), mStorage->getViewerAssetUrl());
    EXPECT_EQ("landmark", cached(id, QDAssetType::AT_LANDMARK));
}

TEST_F(QDViewerAssetStorageTest, RegionWithoutAssetCapabilityFailsEveryWaitingRequest)
{
    QDViewerRegion* region = QDWorld::getInstance()->addRegion(2000, QDHost(std::string("127.0.0.1:13002")));
    region->setRegionID(QDUUID("8e600000-0000-4000-8000-000000000003"));
    gAgent.setRegion(region);

    const QDUUID a("0e000000-0000-4000-8000-00000000000a");
    const QDUUID b("0e000000-0000-4000-8000-00000000000b");
    mStorage->getAssetData(a, QDAssetType::AT_GESTURE, recorder(), &gUserA);
    mStorage->getAssetData(b, QDAssetType::AT_GESTURE, recorder(), &gUserB);
    mFrames->runUntil([] { return false; }, 5, 1.0);
    ASSERT_TRUE(mAnswers.empty());
    // The capabilities arrive without ViewerAsset among them. Waiting longer would not help, so
    // both requests fail at this point and no GET is sent.
    region->setCapabilitiesReceived();
    ASSERT_TRUE(answered(2));
    EXPECT_EQ(QD_ERR_ASSET_REQUEST_FAILED, mAnswers[0].status);
    EXPECT_EQ(QD_ERR_ASSET_REQUEST_FAILED, mAnswers[1].status);
    EXPECT_EQ(0u, mServer.requestCount());
}

TEST_F(QDViewerAssetStorageTest, NoRegionFails)
{
    gAgent.setRegion(nullptr);
    mStorage->getAssetData(QDUUID("0f000000-0000-4000-8000-000000000001"), QDAssetType::AT_NOTECARD, recorder(),
                           &gUserA);
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(QD_ERR_ASSET_REQUEST_FAILED, mAnswers[0].status);
    // The download counts as started when its coroutine sets out, but without a region it ends
    // before a GET, so it is not counted as completed.
    EXPECT_EQ(1, mStorage->getCountStarted());
    EXPECT_EQ(0, mStorage->getCountCompleted());
}

TEST_F(QDViewerAssetStorageTest, StorageGoneDuringTheGetCallsNobodyBack)
{
    const QDUUID id("10000000-0000-4000-8000-000000000001");
    mServer.setAsset("texture", id.asString(), "late bytes", Delivery::SLOW);
    mStorage->getAssetData(id, QDAssetType::AT_TEXTURE, recorder(), &gUserA);
    ASSERT_TRUE(slowHeld(1));
    // Resets the pointer directly instead of calling dropStorage(), so that the next check shows
    // the destructor clearing gAssetStorage itself.
    mStorage.reset();
    EXPECT_EQ(nullptr, gAssetStorage);
    // The storage's own shut-down answered the pending request.
    ASSERT_EQ(1u, mAnswers.size());
    EXPECT_EQ(QD_ERR_CIRCUIT_GONE, mAnswers[0].status);
    // The coroutine outlives the storage and now gets its reply. It must notice that the storage
    // is gone, call nobody a second time and leave the cache alone.
    mServer.releaseSlow();
    ASSERT_TRUE(mFrames->runUntilFromOtherThread([] { return QDViewerAssetStorage::getAssetCoroCount() == 0; }));
    EXPECT_EQ(1u, mAnswers.size());
    EXPECT_EQ("<absent>", cached(id, QDAssetType::AT_TEXTURE));
}

TEST_F(QDViewerAssetStorageTest, TimedOutRequestIsNotTouchedWhenItsGetReturns)
{
    const QDUUID id("10000000-0000-4000-8000-000000000002");
    mServer.setAsset("texture", id.asString(), "after time-out", Delivery::SLOW);
    mStorage->getAssetData(id, QDAssetType::AT_TEXTURE, recorder(), &gUserA);
    ASSERT_TRUE(slowHeld(1));
    // Moves the clock beyond the time allowed for a request while its GET is still held by the
    // server.
    mFrames->clock().advance(301.0);
    // Brings the message system's own time up to date with the moved clock before the time-outs
    // are checked.
    QDMessageSystem::getMessageTimeSeconds(true);
    mStorage->checkForTimeouts();
    ASSERT_EQ(1u, mAnswers.size());
    // The caller is answered here, and the request is finished with while its coroutine is still
    // running. The late reply may fill the cache but must not answer again, so the count stays at
    // one.
    EXPECT_EQ(QD_ERR_TCP_TIMEOUT, mAnswers[0].status);
    mServer.releaseSlow();
    ASSERT_TRUE(mFrames->runUntilFromOtherThread([] { return QDViewerAssetStorage::getAssetCoroCount() == 0; }));
    // The asset still lands in the cache for the next request.
    EXPECT_EQ(1u, mAnswers.size());
    EXPECT_EQ("after time-out", cached(id, QDAssetType::AT_TEXTURE));
}

TEST_F(QDViewerAssetStorageTest, TimingIsRecordedOncePerDownload)
{
    // Trace values are gathered per thread, so this thread needs its recorder before the recording
    // starts.
    QDTrace::ThreadRecorder recorder_thread;
    QDTrace::Recording recording(QDTrace::Recording::STATE_RUNNING);
    const auto http_sound = QDViewerAssetStatsFF::EVACSoundHTTPGet;
    const QDUUID id("11000000-0000-4000-8000-000000000001");
    mServer.setAsset("sound", id.asString(), std::string(2048, 's'));
    mStorage->getAssetData(id, QDAssetType::AT_SOUND, recorder(), &gUserA);
    // A duplicate of the request above. It joins the same GET, so the sums and the sample count
    // below stay at 1 instead of 2.
    mStorage->getAssetData(id, QDAssetType::AT_SOUND, recorder(), &gUserB);
    ASSERT_TRUE(answered(2));
    // Brings in what has been measured so far, as the recording is still running when it is read.
    recording.update();
    EXPECT_EQ(1.0, recording.getSum(QDViewerAssetStatsFF::enqueued_stat(http_sound)));
    EXPECT_EQ(1.0, recording.getSum(QDViewerAssetStatsFF::dequeued_stat(http_sound)));
    EXPECT_EQ(1, recording.getSampleCount(QDViewerAssetStatsFF::response_stat(http_sound)));
    EXPECT_EQ(2048.0, recording.getMean(QDViewerAssetStatsFF::bytes_fetched_stat(http_sound)));
}

TEST(QDViewerAssetStatsCategory, ByTypeTransportAndTemporary)
{
    using namespace QDViewerAssetStatsFF;
    struct Case
    {
        QDAssetType::EType type;
        bool http;
        bool temp;
        EViewerAssetCategories expected;
    };
    // The temporary flag changes the category for textures; the sound and landmark rows set it and
    // still land in their plain categories. Animations count as gestures and body parts as
    // wearables, while notecards, meshes and AT_NONE fall under the other category.
    const Case cases[] = {
        {QDAssetType::AT_TEXTURE, true, true, EVACTextureTempHTTPGet},
        {QDAssetType::AT_TEXTURE, false, false, EVACTextureNonTempUDPGet},
        {QDAssetType::AT_SOUND_WAV, true, true, EVACSoundHTTPGet},
        {QDAssetType::AT_ANIMATION, false, false, EVACGestureUDPGet},
        {QDAssetType::AT_BODYPART, true, false, EVACWearableHTTPGet},
        {QDAssetType::AT_LANDMARK, false, true, EVACLandmarkUDPGet},
        {QDAssetType::AT_NOTECARD, true, false, EVACOtherHTTPGet},
        {QDAssetType::AT_MESH, false, false, EVACOtherUDPGet},
        {QDAssetType::AT_NONE, true, false, EVACOtherHTTPGet},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.expected, asset_type_to_category(c.type, c.http, c.temp)) << int(c.type);
    }
}

TEST_F(QDViewerAssetStorageTest, SmallUploadsCarryTheirDataLargeOnesDoNot)
{
    mStorage->setUpstream(mSim.host());
    const QDTransactionID small_tid(QDUUID("12000000-0000-4000-8000-000000000001"));
    const QDTransactionID large_tid(QDUUID("12000000-0000-4000-8000-000000000002"));
    const QDUUID small_id = small_tid.makeAssetID(gAgent.getSecureSessionID());
    const QDUUID large_id = large_tid.makeAssetID(gAgent.getSecureSessionID());
    // The two sizes lie on either side of the limit: 1099 bytes still travel inside the message,
    // while from 1100 on the data is left out.
    putInCache(small_id, QDAssetType::AT_NOTECARD, 1099);
    putInCache(large_id, QDAssetType::AT_NOTECARD, 1100);

    // The first and third flags arrive at the simulator as Tempfile and StoreLocal. They differ
    // between the two calls, so that a swapped argument would show.
    mStorage->storeAssetData(small_tid, QDAssetType::AT_NOTECARD, uploadRecorder(), &gUserA, true, false, true,
                             false, 0.0);
    mStorage->storeAssetData(large_tid, QDAssetType::AT_NOTECARD, uploadRecorder(), &gUserB, false, true, false,
                             false, 0.0);
    // Sending does not finish an upload. It stays pending until the other side confirms it, which
    // the simulator here does not do.
    EXPECT_TRUE(mAnswers.empty());
    EXPECT_EQ(2, mStorage->getNumPendingUploads());
    pumpSimulator();
    ASSERT_EQ(2u, mUploads.size());
    EXPECT_EQ(small_tid, mUploads[0].tid);
    EXPECT_EQ(int(QDAssetType::AT_NOTECARD), mUploads[0].type);
    EXPECT_TRUE(mUploads[0].tempfile);
    EXPECT_TRUE(mUploads[0].storeLocal);
    ASSERT_EQ(1099u, mUploads[0].data.size());
    // Byte 1 of the pattern from putInCache() is 1 * 7, so the data in the message came from the
    // cache entry.
    EXPECT_EQ(7u, mUploads[0].data[1]);
    EXPECT_EQ(large_tid, mUploads[1].tid);
    EXPECT_FALSE(mUploads[1].tempfile);
    EXPECT_TRUE(mUploads[1].data.empty());
}

TEST_F(QDViewerAssetStorageTest, UploadRefusals)
{
    const QDTransactionID tid(QDUUID("13000000-0000-4000-8000-000000000001"));
    const QDUUID asset_id = tid.makeAssetID(gAgent.getSecureSessionID());

    // No upstream host yet.
    mStorage->storeAssetData(tid, QDAssetType::AT_SCRIPT, uploadRecorder(), &gUserA, false, false, false, false,
                             0.0);
    // The refusals here arrive during the call itself, as no frames are run before the answers are
    // checked.
    ASSERT_EQ(1u, mAnswers.size());
    EXPECT_EQ(asset_id, mAnswers[0].id);
    EXPECT_EQ(QD_ERR_CIRCUIT_GONE, mAnswers[0].status);
    EXPECT_EQ(QD_EXSTAT_NO_UPSTREAM, mAnswers[0].ext);

    mStorage->setUpstream(mSim.host());
    mStorage->storeAssetData(tid, QDAssetType::AT_SCRIPT, uploadRecorder(), &gUserA, false, false, false, false,
                             0.0);
    // With an upstream host set, the next thing to be missing is the data: nothing was put in the
    // cache under this asset id.
    ASSERT_EQ(2u, mAnswers.size());
    EXPECT_EQ(QD_ERR_ASSET_REQUEST_NONEXISTENT_FILE, mAnswers[1].status);
    EXPECT_EQ(QD_EXSTAT_NONEXISTENT_FILE, mAnswers[1].ext);

    // An empty file is refused like a missing one.
    qdtest::TempHome home;
    const std::string empty = home.path("empty.bin");
    // Opening the stream creates the file, and closing it without writing leaves it at zero bytes.
    std::ofstream(empty).close();
    mStorage->storeAssetData(empty, tid, QDAssetType::AT_SCRIPT, uploadRecorder(), &gUserB, false, false, false,
                             0.0);
    ASSERT_EQ(3u, mAnswers.size());
    EXPECT_EQ(QD_ERR_CANNOT_OPEN_FILE, mAnswers[2].status);
    EXPECT_EQ(QD_EXSTAT_BLOCKED_FILE, mAnswers[2].ext);
    // The refusal must come before the copy into the cache, or an empty entry would be left under
    // the asset id.
    EXPECT_FALSE(QDFileSystem::getExists(asset_id, QDAssetType::AT_SCRIPT));

    mStorage->storeAssetData("/nonexistent/upload.bin", tid, QDAssetType::AT_SCRIPT, uploadRecorder(), &gUserB,
                             false, false, false, 0.0);
    ASSERT_EQ(4u, mAnswers.size());
    EXPECT_EQ(&gUserB, mAnswers[3].user);
    EXPECT_EQ(QD_ERR_CANNOT_OPEN_FILE, mAnswers[3].status);
    EXPECT_EQ(QD_EXSTAT_BLOCKED_FILE, mAnswers[3].ext);

    // Refused uploads leave nothing pending and send nothing, not even a request without data.
    EXPECT_EQ(0, mStorage->getNumPendingUploads());
    pumpSimulator();
    EXPECT_TRUE(mUploads.empty());
}

TEST_F(QDViewerAssetStorageTest, FileUploadCopiesIntoTheCacheAndKeepsTheUsersFile)
{
    qdtest::TempHome home;
    const std::string path = home.path("upload.bin");
    {
        // The inner scope closes the stream, so that all 70000 bytes are on disk before the
        // storage opens the file.
        std::ofstream out(path, std::ios::binary);
        out << std::string(70000, 'f');
    }
    mStorage->setUpstream(mSim.host());
    const QDTransactionID tid(QDUUID("14000000-0000-4000-8000-000000000001"));
    const QDUUID asset_id = tid.makeAssetID(gAgent.getSecureSessionID());
    mStorage->storeAssetData(path, tid, QDAssetType::AT_OBJECT, uploadRecorder(), &gUserA, false, true, false,
                             0.0);
    // The copy is complete when the call returns, and it is stored under the id derived from the
    // transaction, not under a name taken from the file.
    EXPECT_EQ(std::string(70000, 'f'), cached(asset_id, QDAssetType::AT_OBJECT));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(1, mStorage->getNumPendingUploads());
    pumpSimulator();
    ASSERT_EQ(1u, mUploads.size());
    // 70000 bytes are far above the limit for data inside the message, so the request announces
    // the asset without its contents.
    EXPECT_TRUE(mUploads[0].data.empty());
    EXPECT_TRUE(mAnswers.empty());
}

using QDViewerAssetStorageDeathTest = QDViewerAssetStorageTest;

TEST_F(QDViewerAssetStorageDeathTest, EmptyFileNameIsAProgrammingError)
{
    // The child process starts over and runs the fixture's SetUp() itself, so the HTTP and server
    // threads of this process are not carried into it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An empty name stops the program, whereas a path that does not exist is reported to the
    // callback as a file that cannot be opened.
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            mStorage->storeAssetData("", QDTransactionID(), QDAssetType::AT_OBJECT, uploadRecorder(), nullptr,
                                     false, false, false, 0.0);
        },
        "fatal: No filename specified");
}

} // namespace
