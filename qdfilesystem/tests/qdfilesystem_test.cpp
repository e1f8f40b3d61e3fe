/*
 * Tests reading, writing, seeking, renaming and removing cached assets through QDFileSystem, on
 * real files in the disk cache's folder. Each test starts with an emptied folder and two fresh
 * ids. Files are mostly prepared and checked with standard streams at the path an id maps to, so
 * the class does not vouch for itself. Some tests change the file behind a live object, which
 * keeps its position but must cope with what is on disk at the next call.
 */
#include "qdfilesystem.h"

#include "qddiskcache.h"
#include "qddiskcache_fixture.h"
#include "qdlogcapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

constexpr std::time_t T0 = 1700000000;

// Needs the global test environment to have run, since cacheDir() is empty before that.
class QDFileSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qdtest::emptyCacheDir();
        mID.generate();
        mOtherID.generate();
    }
    void TearDown() override { qdtest::emptyCacheDir(); }

    // Spells the naming rule out by hand: no type, and "_0" for empty extra info.
    static std::string fileOf(const QDUUID& id)
    {
        return qdtest::cacheDir() + "/vn_cache_" + id.asString() + "_0.asset";
    }

    // A missing file reads as an empty string, so existence has to be checked separately.
    static std::string contents(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The temporary stream closes at the end of the statement, so the data can be read as soon as
    // this returns.
    static void put(const std::string& path, const std::string& data)
    {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
    }

    // Letters repeat every 26 bytes, so most misplaced reads show up: offset 90 holds 'm', because
    // 90 % 26 is 12.
    static std::string pattern(std::size_t n)
    {
        std::string data(n, '\0');
        for (std::size_t i = 0; i < n; ++i)
        {
            data[i] = static_cast<char>('a' + i % 26);
        }
        return data;
    }

    // The pointer is good only while s lives. A temporary made in a call's arguments lasts until
    // that call returns.
    static const std::uint8_t* bytes(const std::string& s)
    {
        return reinterpret_cast<const std::uint8_t*>(s.data());
    }

    QDUUID mID;
    QDUUID mOtherID;
    const QDAssetType::EType mType = QDAssetType::AT_NOTECARD;
};

// The first pass has no file, the second an empty one, and both must give the same answers.
TEST_F(QDFileSystemTest, EmptyOrMissingFileCountsAsAbsent)
{
    for (bool create : {false, true})
    {
        SCOPED_TRACE(create);
        if (create)
        {
            put(fileOf(mID), "");
        }
        QDFileSystem file(mID, mType, QDFileSystem::READ);
        EXPECT_FALSE(QDFileSystem::getExists(mID, mType));
        EXPECT_EQ(QDFileSystem::getFileSize(mID, mType), 0);
        EXPECT_TRUE(file.eof());
        std::uint8_t buffer[4];
        EXPECT_FALSE(file.read(buffer, 4));
        EXPECT_EQ(file.getLastBytesRead(), 0);
        EXPECT_EQ(file.tell(), 0);
    }
    // The largest 32-bit signed value, the type in which sizes and positions are held here.
    EXPECT_EQ(QDFileSystem(mID, mType).getMaxSize(), 2147483647);
}

// From position 90 of 120 only 30 bytes are left, and a read of 100 delivers those and still
// succeeds. Only a read that gets nothing fails, and it leaves the position alone.
TEST_F(QDFileSystemTest, ReadsDeliverWhatIsLeft)
{
    const std::string data = pattern(120);
    put(fileOf(mID), data);
    EXPECT_TRUE(QDFileSystem::getExists(mID, mType));
    EXPECT_EQ(QDFileSystem::getFileSize(mID, mType), 120);

    QDFileSystem file(mID, mType, QDFileSystem::READ);
    ASSERT_TRUE(file.seek(90, 0));
    std::vector<std::uint8_t> buffer(100);
    EXPECT_TRUE(file.read(buffer.data(), 100));
    EXPECT_EQ(file.getLastBytesRead(), 30);
    EXPECT_EQ(file.tell(), 120);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 30), data.substr(90));
    EXPECT_TRUE(file.eof());

    EXPECT_FALSE(file.read(buffer.data(), 100));
    EXPECT_EQ(file.getLastBytesRead(), 0);
    EXPECT_EQ(file.tell(), 120);

    EXPECT_FALSE(file.read(buffer.data(), -1));
}

// Origin -1 counts from the current position, 0 from the start. A seek outside the file returns
// false but still moves to the nearer end: from 4, an offset of -5 gives -1 and lands on 0.
// Position 5, just past the last byte, is allowed. In the last row origin and offset add up to
// 4294967294, which overflows 32 bits and must still land on the end.
TEST_F(QDFileSystemTest, SeeksClampToTheFile)
{
    struct Case
    {
        std::int32_t start;
        std::int32_t offset;
        std::int32_t origin;
        bool result;
        std::int32_t position;
        const char* warning;
    };
    const Case cases[] = {
        {0, 10, 0, false, 5, "Attempt to seek past end of file"},
        {0, -1, 0, false, 0, "Attempt to seek past beginning of file"},
        {3, 0, -1, true, 3, nullptr},
        {2, 1, -1, true, 3, nullptr},
        {4, -5, -1, false, 0, "Attempt to seek past beginning of file"},
        {1, 5, 0, true, 5, nullptr},
        {0, 2147483647, 2147483647, false, 5, "Attempt to seek past end of file"},
    };
    put(fileOf(mID), "12345");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.offset) + " " +
                     std::to_string(c.origin));
        QDFileSystem file(mID, mType, QDFileSystem::READ);
        ASSERT_TRUE(file.seek(c.start, 0));
        // Starts after the preparing seek, so it records only the seek under test.
        qdtest::LogCapture capture;
        EXPECT_EQ(file.seek(c.offset, c.origin), c.result);
        EXPECT_EQ(file.tell(), c.position);
        if (c.warning)
        {
            EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN, c.warning));
        }
    }
}

TEST_F(QDFileSystemTest, WritesFollowTheMode)
{
    const std::string ten = pattern(10);
    const std::string twenty = pattern(20);
    {
        QDFileSystem file(mID, mType, QDFileSystem::WRITE);
        EXPECT_TRUE(file.write(bytes(ten), 10));
        EXPECT_TRUE(file.write(bytes(twenty), 20));
        // In this mode each write replaces the whole file while the position goes on adding up: 10
        // + 20 gives 30, though the file holds 20 bytes.
        EXPECT_EQ(file.tell(), 30);
        EXPECT_EQ(contents(fileOf(mID)), twenty);
    }
    {
        QDFileSystem file(mID, mType, QDFileSystem::READ_WRITE);
        ASSERT_TRUE(file.seek(5, 0));
        EXPECT_TRUE(file.write(bytes("XYZ"), 3));
        EXPECT_EQ(file.tell(), 8);
        // Bytes 5 to 7 are overwritten in place and the rest of the file stays.
        EXPECT_EQ(contents(fileOf(mID)), twenty.substr(0, 5) + "XYZ" + twenty.substr(8));
    }
    {
        QDFileSystem file(mID, mType, QDFileSystem::APPEND);
        ASSERT_TRUE(file.seek(3, 0));
        EXPECT_TRUE(file.write(bytes("12345678"), 8));
        // Appending ignores the seek to 3: the 8 bytes go after the existing 20, and the position
        // follows to 28.
        EXPECT_EQ(file.tell(), 28);
        EXPECT_EQ(QDFileSystem::getFileSize(mID, mType), 28);
    }
}

// The object still stands at 100 when its file disappears. The write creates a file of just 8
// bytes, with no gap of 100 in front, while the position moves on to 108.
TEST_F(QDFileSystemTest, ReadWriteOnVanishedFileStartsItAfresh)
{
    put(fileOf(mID), pattern(100));
    QDFileSystem file(mID, mType, QDFileSystem::READ_WRITE);
    ASSERT_TRUE(file.seek(100, 0));
    ASSERT_TRUE(QDFileSystem::removeFile(mID, mType));

    EXPECT_TRUE(file.write(bytes("abcdefgh"), 8));
    EXPECT_EQ(file.tell(), 108);
    EXPECT_EQ(contents(fileOf(mID)), "abcdefgh");
}

TEST_F(QDFileSystemTest, FailedWritesAreReported)
{
    for (std::int32_t mode : {QDFileSystem::WRITE, QDFileSystem::READ_WRITE, QDFileSystem::APPEND})
    {
        SCOPED_TRACE(mode);
        // The previous pass leaves a directory here, which would stop the symlink from being
        // created.
        fs::remove_all(fileOf(mID));
        // Every write to this device fails for want of space.
        fs::create_symlink("/dev/full", fileOf(mID));
        QDFileSystem file(mID, mType, mode);
        EXPECT_FALSE(file.write(bytes("abcd"), 4));

        // A directory in the file's place cannot be opened for writing.
        fs::remove(fileOf(mID));
        fs::create_directory(fileOf(mID));
        EXPECT_FALSE(file.write(bytes("abcd"), 4));
        EXPECT_FALSE(file.write(bytes("abcd"), -4));
    }
}

// Opening is enough to refresh the time, as neither object reads anything. 7200 seconds is past
// the one-hour threshold, yet only the object opened with READ moves its file's time to T0.
TEST_F(QDFileSystemTest, ReadingRefreshesOldFilesOnly)
{
    qdtest::FixedWallClock clock(T0);
    qdtest::writeFile(fileOf(mID), 4, T0 - 7200);
    qdtest::writeFile(fileOf(mOtherID), 4, T0 - 7200);

    QDFileSystem reader(mID, mType, QDFileSystem::READ);
    QDFileSystem updater(mOtherID, mType, QDFileSystem::READ_WRITE);
    EXPECT_EQ(qdtest::lastWriteTime(fileOf(mID)), T0);
    EXPECT_EQ(qdtest::lastWriteTime(fileOf(mOtherID)), T0 - 7200);
}

// The result tells whether the file is gone, not whether this call deleted it, so the second
// remove succeeds too.
TEST_F(QDFileSystemTest, RemoveReportsWhetherTheFileIsGone)
{
    put(fileOf(mID), "data");
    QDFileSystem file(mID, mType, QDFileSystem::READ);
    EXPECT_TRUE(file.remove());
    EXPECT_FALSE(qdtest::exists(fileOf(mID)));
    EXPECT_TRUE(file.remove());

    // A non-empty directory in the file's place cannot be removed.
    fs::create_directories(fileOf(mID) + "/inner");
    qdtest::LogCapture capture;
    EXPECT_FALSE(QDFileSystem::removeFile(mID, mType));
    EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN, fileOf(mID)));
}

// A file already stored under the new id is replaced: "old" gives way to "data".
TEST_F(QDFileSystemTest, RenameMovesTheFileAndTheObject)
{
    put(fileOf(mID), "data");
    put(fileOf(mOtherID), "old");
    QDFileSystem file(mID, mType, QDFileSystem::READ);

    qdtest::LogCapture capture;
    EXPECT_TRUE(file.rename(mOtherID, QDAssetType::AT_SOUND));
    EXPECT_EQ(file.getID(), mOtherID);
    EXPECT_EQ(file.getType(), QDAssetType::AT_SOUND);
    EXPECT_FALSE(qdtest::exists(fileOf(mID)));
    EXPECT_EQ(contents(fileOf(mOtherID)), "data");

    // The type is not part of the name: renaming to another type of the same
    // id must keep the file.
    EXPECT_TRUE(file.rename(mOtherID, mType));
    EXPECT_EQ(contents(fileOf(mOtherID)), "data");
    EXPECT_EQ(capture.count("Failed to rename"), 0u);
}

// The target is a non-empty directory, which a file cannot replace. The object must keep its old
// id, or it would no longer match the file that is still there.
TEST_F(QDFileSystemTest, FailedRenameIsReportedAndKeepsTheObject)
{
    put(fileOf(mID), "data");
    fs::create_directories(fileOf(mOtherID) + "/inner");
    QDFileSystem file(mID, mType, QDFileSystem::READ);

    qdtest::LogCapture capture;
    EXPECT_FALSE(file.rename(mOtherID, mType));
    EXPECT_EQ(file.getID(), mID);
    EXPECT_EQ(contents(fileOf(mID)), "data");
    EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN, "Failed to rename " + mID.asString() + " to " +
                                                          mOtherID.asString() + " reason: "));
}

} // namespace
