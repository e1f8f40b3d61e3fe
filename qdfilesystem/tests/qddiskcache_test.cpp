/*
 * Tests the disk cache on real files in temporary folders: naming, purging by age and total size,
 * clearing, refreshing file times, removing files with old-format markers and the background purge
 * thread. A global environment sets up the cache singleton once, before the first test, so the
 * tests that work in its folder share it and empty it before and after themselves. Purge tests set
 * modification times by hand, because age order decides which files stay. The qdtest helpers have
 * external linkage, so other test sources in the same program can use the same folder and clock.
 */
#include "qddiskcache.h"

#include "qddiskcache_fixture.h"

#include "qdapp.h"
#include "qddir.h"
#include "qdlogcapture.h"
#include "qdtemphome.h"
#include "qdtimer.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace stdfs = std::filesystem;

namespace qdtest
{

namespace
{

// GoogleTest calls SetUp before the first test and TearDown after the last, so the singleton's
// folder outlives the tests that use it.
class DiskCacheEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        mHome = std::make_unique<TempHome>();
        sCacheDir = mHome->path("assets");
        // The singleton tests depend on these arguments: the purge log they expect shows a limit
        // of 100 bytes and one line per file.
        QDDiskCache::initParamSingleton(sCacheDir, CACHE_LIMIT, true);
    }

    void TearDown() override { mHome.reset(); }

    // Static so that cacheDir() can reach it without the environment object. It stays empty until
    // SetUp has run.
    static std::string sCacheDir;

private:
    std::unique_ptr<TempHome> mHome;
};

std::string DiskCacheEnvironment::sCacheDir;

// The call runs during static initialisation, and the variable exists only to make it happen.
// GoogleTest takes ownership of the environment and deletes it.
[[maybe_unused]] ::testing::Environment* const gDiskCacheEnvironment =
    ::testing::AddGlobalTestEnvironment(new DiskCacheEnvironment);

// In seconds. A plain function pointer carries no state, so FixedWallClock passes the time to
// fixedClock through this variable.
std::time_t sFixedNow = 0;

std::uint64_t fixedClock()
{
    // Turns seconds into microseconds, 1700000000 into 1700000000000000. The cast comes first so
    // that the product is computed in 64 bits.
    return static_cast<std::uint64_t>(sFixedNow) * 1000000;
}

} // namespace

const std::string& cacheDir()
{
    return DiskCacheEnvironment::sCacheDir;
}

// Removes subfolders too, since tests create some, but keeps the folder itself. The iterator
// throws if the folder does not exist.
void emptyCacheDir()
{
    for (const auto& entry : stdfs::directory_iterator(cacheDir()))
    {
        stdfs::remove_all(entry.path());
    }
}

// An mtime of 0 leaves the time that the write itself gave the file, so the epoch cannot be asked
// for.
void writeFile(const std::string& path, std::size_t bytes, std::time_t mtime)
{
    {
        // The inner scope closes the stream before the time is set. Closed later, its final flush
        // would replace that time with the current one.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << std::string(bytes, 'x');
    }
    if (mtime)
    {
        boost::filesystem::last_write_time(path, mtime);
    }
}

std::time_t lastWriteTime(const std::string& path)
{
    return boost::filesystem::last_write_time(path);
}

// The link itself is looked at, not its target, so a dangling symlink counts as existing. Errors
// go into ec instead of being thrown.
bool exists(const std::string& path)
{
    std::error_code ec;
    return stdfs::exists(stdfs::symlink_status(path, ec));
}

FixedWallClock::FixedWallClock(std::time_t now)
{
    sFixedNow = now;
    // Installed after sFixedNow is set, so the first reading already gives the fixed time.
    gClockCountFunction = &fixedClock;
}

// Resets the pointer to null, not to what it was before, so two of these objects must not be
// nested.
FixedWallClock::~FixedWallClock()
{
    gClockCountFunction = nullptr;
}

} // namespace qdtest

namespace
{

using qdtest::cacheDir;
using qdtest::exists;
using qdtest::writeFile;

// Purge logs print file times in seconds, so T0 - 10 shows up in them as 1699999990.
constexpr std::time_t T0 = 1700000000;

const char* const ID = "0f6a3c52-9b1e-4d7a-8c20-5e4b1a7d9f03";

// The messages of the capture in the order logged, starting with the first
// that begins with from.
std::vector<std::string> messagesFrom(const qdtest::LogCapture& capture, const std::string& from)
{
    std::vector<std::string> all = capture.messages();
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    auto first =
        std::find_if(all.begin(), all.end(), [&from](const std::string& m) { return m.rfind(from, 0) == 0; });
    // Without a match this is an empty list, so callers assert the size before they index into it.
    return std::vector<std::string>(first, all.end());
}

// Counts warnings and anything more severe, relying on the levels being ordered by severity.
std::size_t warnings(const qdtest::LogCapture& capture)
{
    std::vector<qdtest::LogCapture::Line> lines = capture.lines();
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [](const auto& line) { return line.level >= QDError::LEVEL_WARN; }));
}

// Texture and sound give the same path, so the type plays no part in it. Empty extra info becomes
// "0" in the name.
TEST(QDDiskCache, FileNamesFollowIdAndExtraInfoOnly)
{
    QDDiskCache* cache = QDDiskCache::getInstance();
    ASSERT_NE(cache, nullptr);
    const std::string base = cacheDir() + "/vn_cache_" + ID;

    EXPECT_EQ(cache->metaDataToFilepath(ID, QDAssetType::AT_TEXTURE, ""), base + "_0.asset");
    EXPECT_EQ(cache->metaDataToFilepath(ID, QDAssetType::AT_SOUND, ""), base + "_0.asset");
    EXPECT_EQ(cache->metaDataToFilepath(ID, QDAssetType::AT_SOUND, "x"), base + "_x.asset");
}

// A name needs the whole prefix at its start, the extension at its very end and something in
// between: "vn_cache_.asset" has both ends and is still refused.
TEST(QDDiskCache, RecognisesOnlyItsOwnFileNames)
{
    struct Case
    {
        const char* name;
        bool own;
    };
    const Case cases[] = {
        {"vn_cache_0f6a3c52-9b1e-4d7a-8c20-5e4b1a7d9f03_0.asset", true},
        {"vn_cache_a_x.asset", true},
        {"vn_cache_.asset", false},
        {"vn_cache_a_0.asset.bak", false},
        {"old_vn_cache_a_0.asset", false},
        {"vn_cachea_0.asset", false},
        {"notes.txt", false},
        {"", false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(QDDiskCache::isCacheFilename(c.name), c.own) << c.name;
    }
}

// Purges a folder of its own through the static purgeDirectory, so each case can choose its limit
// without touching the singleton.
class QDDiskCachePurge : public qdtest::TempHomeTest
{
protected:
    struct File
    {
        const char* name;
        std::size_t bytes;
        // Seconds before T0, so a larger age means an older file.
        std::time_t age;
        bool kept;
    };

    // The folder's own path holds the file-name prefix, which must not make
    // strangers in it count as cache files.
    std::string dir() const { return mHome.path("vn_cache_dir"); }

    void populate(const std::vector<File>& files)
    {
        stdfs::create_directories(dir() + "/sub");
        for (const File& f : files)
        {
            qdtest::writeFile(dir() + "/" + f.name, f.bytes, T0 - f.age);
        }
        // These two strangers have 500 bytes each and are newer than any listed file. If either
        // were counted, it would use up the limit and the listed files would go.
        qdtest::writeFile(dir() + "/notes.txt", 500, T0);
        qdtest::writeFile(dir() + "/sub/vn_cache_s_0.asset", 500, T0);
        // A directory with a perfectly good cache file name must survive as well.
        stdfs::create_directory(dir() + "/vn_cache_d_0.asset");
    }

    void expectKept(const std::vector<File>& files)
    {
        for (const File& f : files)
        {
            EXPECT_EQ(exists(dir() + "/" + f.name), f.kept) << f.name;
        }
        EXPECT_TRUE(exists(dir() + "/notes.txt"));
        EXPECT_TRUE(exists(dir() + "/sub/vn_cache_s_0.asset"));
        EXPECT_TRUE(exists(dir() + "/vn_cache_d_0.asset"));
    }
};

TEST_F(QDDiskCachePurge, KeepsNewestFilesWithinLimit)
{
    struct Case
    {
        std::uint64_t limit;
        std::vector<File> files;
    };
    // The sum runs from newest to oldest. With limit 0 the empty newest file keeps it at 0 and
    // stays, the next raises it to 5, and the oldest goes although it is empty. With limit 120 the
    // sum 40 + 70 + 10 just reaches the limit, which still counts as fitting.
    const std::vector<Case> cases = {
        // Once one file crosses the limit every older one goes, even one
        // that alone would fit.
        {100,
         {{"vn_cache_a_0.asset", 40, 10, true},
          {"vn_cache_b_0.asset", 70, 20, false},
          {"vn_cache_c_0.asset", 10, 30, false}}},
        {0,
         {{"vn_cache_z_0.asset", 0, 5, true},
          {"vn_cache_n_0.asset", 5, 10, false},
          {"vn_cache_y_0.asset", 0, 20, false}}},
        {120,
         {{"vn_cache_a_0.asset", 40, 10, true},
          {"vn_cache_b_0.asset", 70, 20, true},
          {"vn_cache_c_0.asset", 10, 30, true}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.limit);
        // Each case needs a fresh folder, or survivors of the one before would add to its sum.
        stdfs::remove_all(dir());
        populate(c.files);
        QDDiskCache::purgeDirectory(dir(), c.limit, false);
        expectKept(c.files);
    }
}

TEST_F(QDDiskCachePurge, MissingFolderLogsOnlyItsLines)
{
    qdtest::LogCapture capture;
    QDDiskCache::purgeDirectory(mHome.path("missing"), 100, true);

    std::vector<std::string> logged = messagesFrom(capture, "Total dir size before");
    ASSERT_EQ(logged.size(), 4u);
    // The time taken differs from run to run, so only the end of this line is checked and it is
    // dropped before the exact comparison.
    EXPECT_NE(logged[3].find(" ms to execute for 0 files"), std::string::npos) << logged[3];
    logged.pop_back();
    const std::vector<std::string> expected = {
        "Total dir size before purge is 0",
        "Purging cache to a maximum of 100 bytes",
        "Total dir size after purge is 0",
    };
    EXPECT_EQ(logged, expected);
    EXPECT_EQ(warnings(capture), 0u);
}

// 40 + 2 gives 42, so the strangers of 500 bytes are left out. A missing folder and a path to a
// plain file both count as 0.
TEST_F(QDDiskCachePurge, SizeCountsOnlyCacheFiles)
{
    populate({{"vn_cache_a_0.asset", 40, 10, true}, {"vn_cache_b_0.asset", 2, 10, true}});
    EXPECT_EQ(QDDiskCache::getInstance()->dirFileSize(dir()), 42u);
    EXPECT_EQ(QDDiskCache::getInstance()->dirFileSize(mHome.path("missing")), 0u);
    EXPECT_EQ(QDDiskCache::getInstance()->dirFileSize(dir() + "/notes.txt"), 0u);
}

class QDDiskCacheSingleton : public ::testing::Test
{
protected:
    void SetUp() override { qdtest::emptyCacheDir(); }
    void TearDown() override { qdtest::emptyCacheDir(); }

    std::string path(const std::string& name) const { return cacheDir() + "/" + name; }

    // 40, 70 and 10 bytes, newest first.
    void writeThree()
    {
        qdtest::writeFile(path("vn_cache_a_0.asset"), 40, T0 - 10);
        qdtest::writeFile(path("vn_cache_b_0.asset"), 70, T0 - 20);
        qdtest::writeFile(path("vn_cache_c_0.asset"), 10, T0 - 30);
    }
};

// The files come newest first, and each line ends in 120/100: the sum over all three files, not
// the running sum of 40, 110 and 120.
TEST_F(QDDiskCacheSingleton, PurgeLogsEachFileWhenDebugging)
{
    writeThree();
    qdtest::LogCapture capture;
    QDDiskCache::getInstance()->purge();

    std::vector<std::string> logged = messagesFrom(capture, "Total dir size before");
    ASSERT_EQ(logged.size(), 7u);
    const std::string took = logged[6];
    logged.pop_back();
    const std::vector<std::string> expected = {
        "Total dir size before purge is 120",
        "Purging cache to a maximum of 100 bytes",
        "KEEP:  1699999990  40  " + path("vn_cache_a_0.asset") + " (120/100)",
        "DELETE:  1699999980  70  " + path("vn_cache_b_0.asset") + " (120/100)",
        "DELETE:  1699999970  10  " + path("vn_cache_c_0.asset") + " (120/100)",
        "Total dir size after purge is 40",
    };
    EXPECT_EQ(logged, expected);
    EXPECT_EQ(took.rfind("Cache purge took ", 0), 0u) << took;
    EXPECT_NE(took.find(" ms to execute for 3 files"), std::string::npos) << took;
    EXPECT_TRUE(exists(path("vn_cache_a_0.asset")));
    EXPECT_FALSE(exists(path("vn_cache_b_0.asset")));
}

// 25 of 100 bytes are 25.0%, and the limit itself rounds to 0.0 MB. Counting other.bin would give
// 75.0%.
TEST_F(QDDiskCacheSingleton, InfoGivesLimitAndFill)
{
    qdtest::writeFile(path("vn_cache_a_0.asset"), 25);
    qdtest::writeFile(path("other.bin"), 50);
    EXPECT_EQ(QDDiskCache::getInstance()->getCacheInfo(), "Max size 0.0 MB (25.0% used)");
}

TEST_F(QDDiskCacheSingleton, ClearDeletesOnlyCacheFiles)
{
    writeThree();
    qdtest::writeFile(path("keep.txt"), 5);
    stdfs::create_directory(path("sub"));
    qdtest::writeFile(path("sub/vn_cache_s_0.asset"), 5);

    QDDiskCache::getInstance()->clearCache();

    EXPECT_FALSE(exists(path("vn_cache_a_0.asset")));
    EXPECT_FALSE(exists(path("vn_cache_c_0.asset")));
    EXPECT_TRUE(exists(path("keep.txt")));
    EXPECT_TRUE(exists(path("sub/vn_cache_s_0.asset")));
}

// The file must be more than 3600 seconds old: at exactly 3600 its time stays, at 3601 it becomes
// T0. Age 0 looks the same either way.
TEST_F(QDDiskCacheSingleton, AccessTimeRefreshedOnlyAfterAnHour)
{
    struct Case
    {
        std::time_t age;
        std::time_t expected;
    };
    const Case cases[] = {{0, T0}, {3600, T0 - 3600}, {3601, T0}, {86400, T0}};
    qdtest::FixedWallClock clock(T0);
    for (const Case& c : cases)
    {
        qdtest::writeFile(path("vn_cache_a_0.asset"), 1, T0 - c.age);
        QDDiskCache::getInstance()->updateFileAccessTime(path("vn_cache_a_0.asset"));
        EXPECT_EQ(qdtest::lastWriteTime(path("vn_cache_a_0.asset")), c.expected) << c.age;
    }

    qdtest::LogCapture capture;
    QDDiskCache::getInstance()->updateFileAccessTime(path("missing"));
    EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN,
                                 "Failed to read last write time for cache file " + path("missing") + ": "));
}

// removeOldVFSFiles works on the folder known to gDirUtilp, not on the singleton's, so the test
// points that at a root of its own.
TEST(QDDiskCacheOldFormat, DeletesOnlyMarkedNamesInCacheRoot)
{
    qdtest::TempHome home;
    // The root's own path holds a marker, which must not doom every file.
    const std::string root = home.path("db2.x-root");
    ASSERT_TRUE(gDirUtilp->setCacheDir(root));
    // A directory whose name holds a marker stays, and so does the marked file inside it.
    stdfs::create_directory(root + "/inv.qdsd.d");
    for (const char* name :
         {"x.db2.x.tmp", "old_inv.qdsd.gz", "vn_cache_a_0.asset", "other.txt", "inv.qdsd.d/inner.db2.x"})
    {
        qdtest::writeFile(root + "/" + name, 3);
    }

    QDDiskCache::getInstance()->removeOldVFSFiles();
    gDirUtilp->setCacheDir("");

    EXPECT_FALSE(exists(root + "/x.db2.x.tmp"));
    EXPECT_FALSE(exists(root + "/old_inv.qdsd.gz"));
    EXPECT_TRUE(exists(root + "/vn_cache_a_0.asset"));
    EXPECT_TRUE(exists(root + "/other.txt"));
    EXPECT_TRUE(exists(root + "/inv.qdsd.d/inner.db2.x"));
}

// Purges on each due wait, as scripted, then reports its last wait.
class ScriptedPurgeThread : public QDPurgeDiskCacheThread
{
public:
    explicit ScriptedPurgeThread(int purges) : mPurgesLeft(purges) {}
    // Stops the thread while the override and the members it uses still exist. By the time the
    // base destructor runs, they are gone.
    ~ScriptedPurgeThread() override { shutdown(); }

    // May be called once per object, since a promise hands out its future only once.
    std::future<void> done() { return mDone.get_future(); }

protected:
    // Runs on the purge thread. With one purge scripted, the first call returns true and the
    // second fulfils the promise, so whoever waits on done() knows that the purge has finished. A
    // further call would throw from set_value, so false has to end the loop.
    bool waitForNextPurge() override
    {
        if (mPurgesLeft-- > 0)
        {
            return true;
        }
        mDone.set_value();
        return false;
    }

private:
    int mPurgesLeft;
    std::promise<void> mDone;
};

TEST_F(QDDiskCacheSingleton, PurgeThreadPurgesEachTimeItIsDue)
{
    writeThree();
    ScriptedPurgeThread thread(1);
    std::future<void> done = thread.done();
    thread.start();
    // The 60 seconds only keep a hung thread from blocking the test run; normally the wait ends
    // with the purge.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    thread.shutdown();

    EXPECT_TRUE(exists(path("vn_cache_a_0.asset")));
    EXPECT_FALSE(exists(path("vn_cache_b_0.asset")));
    EXPECT_FALSE(exists(path("vn_cache_c_0.asset")));
}

// The status is global to the program, so it is saved first and put back at the end for later
// tests.
TEST_F(QDDiskCacheSingleton, PurgeThreadStopsWithoutPurging)
{
    const QDApp::EAppStatus saved = QDApp::sStatus.get();
    for (QDApp::EAppStatus status : {QDApp::APP_STATUS_STOPPED, QDApp::APP_STATUS_RUNNING})
    {
        SCOPED_TRACE(status);
        writeThree();
        QDApp::sStatus.set_all(status);
        QDPurgeDiskCacheThread thread;
        thread.start();
        // Not running, the thread leaves at once; running, shutting it down
        // wakes it from its 60-second wait.
        thread.shutdown();
        EXPECT_TRUE(thread.isStopped());
        // The three files hold 120 bytes against a limit of 100, and this is the oldest. Any purge
        // would have deleted it, so its survival shows that none ran.
        EXPECT_TRUE(exists(path("vn_cache_c_0.asset")));
    }
    QDApp::sStatus.set_all(saved);
}

} // namespace
