/*
 * Checks the wrapper around APR: starting and stopping the library, logging of error statuses,
 * file access by path and through an object, and the use counting of volatile pools. The fixture
 * starts APR before each of its tests and stops it afterwards, since the global pool and the
 * shared file pool exist only in between. Calls that take a path borrow the shared file pool, so
 * several tests end by checking that no use of it is left active. Misuse ends the process and is
 * therefore tried in child processes.
 */
#include "qdapr.h"

#include "qdlogcapture.h"
#include "qdtemphome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

class QDAPRTest : public qdtest::TempHomeFileTest
{
protected:
    void SetUp() override { qd_init_apr(); }
    void TearDown() override { qd_cleanup_apr(); }


    // Reads into a buffer of nbytes and cuts it to the count returned, so the length of the result
    // is the number of bytes read. This relies on failures giving 0: a negative count would turn
    // into a huge size in resize().
    std::string readEx(const std::string& name, int32_t offset, int32_t nbytes)
    {
        std::string buf(nbytes > 0 ? nbytes : 0, '\0');
        int32_t got = QDAPRFile::readEx(path(name), buf.data(), offset, nbytes);
        buf.resize(got);
        return buf;
    }
};

// Runs while the pool it was registered in is cleared or destroyed.
apr_status_t note_cleanup(void* data)
{
    ++*static_cast<int*>(data);
    return APR_SUCCESS;
}

// Uses no fixture because it has to begin with APR not started, the state the fixture's TearDown()
// leaves behind.
TEST(QDAPR, InitAndCleanup)
{
    EXPECT_FALSE(qd_apr_is_initialized());
    qd_init_apr();
    apr_pool_t* root = gAPRPoolp;
    QDVolatileAPRPool* file_pool = QDAPRFile::sAPRFilePoolp;
    EXPECT_TRUE(qd_apr_is_initialized());
    ASSERT_NE(nullptr, root);
    ASSERT_NE(nullptr, file_pool);
    // Starting again must keep both existing pools, since others may already hold memory from
    // them.
    qd_init_apr();
    EXPECT_EQ(root, gAPRPoolp);
    EXPECT_EQ(file_pool, QDAPRFile::sAPRFilePoolp);

    qdtest::LogCapture log;
    qd_cleanup_apr();
    EXPECT_FALSE(qd_apr_is_initialized());
    EXPECT_EQ(nullptr, gAPRPoolp);
    EXPECT_EQ(nullptr, QDAPRFile::sAPRFilePoolp);
    EXPECT_TRUE(log.contains(QDError::LEVEL_DEBUG, "Cleaning up APR"));
    // Balances the second start.
    apr_terminate();
}

TEST_F(QDAPRTest, WarnStatus)
{
    qdtest::LogCapture log;
    // The result tells whether the status was an error; success gives false and logs nothing.
    EXPECT_FALSE(_qd_apr_warn_status(APR_SUCCESS, "here.cpp", 3));
    EXPECT_EQ(0u, log.size());
    EXPECT_TRUE(_qd_apr_warn_status(APR_ENOENT, "here.cpp", 12));
    ASSERT_EQ(1u, log.size());
    // The file and line passed by the caller come before APR's own text for the status, all in a
    // single message.
    EXPECT_EQ("APR: here.cpp:12 No such file or directory", log.messages()[0]);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "APR"));
}

TEST_F(QDAPRTest, WriteExAndReadExAtOffsets)
{
    const std::string name = "block";
    EXPECT_EQ(11, QDAPRFile::writeEx(path(name), "hello world", 0, 11));
    // Offset 0 overwrites the start and keeps the tail.
    EXPECT_EQ(2, QDAPRFile::writeEx(path(name), "HE", 0, 2));
    // A negative offset appends.
    EXPECT_EQ(1, QDAPRFile::writeEx(path(name), "!", -1, 1));
    // Step by step the file holds "hello world", "HEllo world", "HEllo world!" and, after the
    // write at offset 6, "HEllo WOrld!", which is 12 bytes.
    EXPECT_EQ(2, QDAPRFile::writeEx(path(name), "WO", 6, 2));
    EXPECT_EQ("HEllo WOrld!", readFile(name));

    // A read past the end is shortened: 100 bytes from offset 6 of 12 give 6. A negative offset
    // stands for the end of the file, so nothing is left to read.
    struct
    {
        int32_t offset;
        int32_t nbytes;
        std::string expected;
    } reads[] = {
        {0, 5, "HEllo"}, {6, 6, "WOrld!"}, {6, 100, "WOrld!"}, {-1, 5, ""}, {0, 0, ""},
    };
    for (const auto& r : reads)
    {
        EXPECT_EQ(r.expected, readEx(name, r.offset, r.nbytes)) << r.offset << "," << r.nbytes;
    }
    EXPECT_EQ(12, QDAPRFile::size(path(name)));
    // Every call by path, even one that read nothing, must have given back its use of the shared
    // pool.
    EXPECT_EQ(0, QDAPRFile::sAPRFilePoolp->getNumActiveRef());
}

TEST_F(QDAPRTest, ReadFailuresAreWarnedAndGiveZero)
{
    writeFile("short", "abc");
    qdtest::LogCapture log;
    EXPECT_EQ("", readEx("missing", 0, 4));
    // One failure makes two messages: the APR status and the name of the file concerned.
    EXPECT_EQ(2u, log.size());
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "No such file or directory"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, " Attempting to open filename: " + path("missing")));

    log.clear();
    // Reading at the end of the file reports APR's end of file.
    EXPECT_EQ("", readEx("short", 3, 4));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, " Attempting to read filename: " + path("short")));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "End of file found"));

    // A negative byte count never reaches the read.
    char buf[4];
    EXPECT_EQ(0, QDAPRFile::readEx(path("short"), buf, 0, -1));
    // Writing refuses a negative count as well, and the file keeps its three bytes.
    EXPECT_EQ(0, QDAPRFile::writeEx(path("short"), buf, 0, -1));
    EXPECT_EQ("abc", readFile("short"));
}

TEST_F(QDAPRTest, SizeExistsAndRemove)
{
    writeFile("file", "12345");
    qdtest::LogCapture log;
    EXPECT_EQ(5, QDAPRFile::size(path("file")));
    // A missing file has size 0 and causes no warning, just like an empty one; isExist() tells
    // them apart.
    EXPECT_EQ(0, QDAPRFile::size(path("missing")));
    EXPECT_TRUE(QDAPRFile::isExist(path("file")));
    EXPECT_FALSE(QDAPRFile::isExist(path("missing")));
    EXPECT_EQ(0u, log.size());

    EXPECT_TRUE(QDAPRFile::remove(path("file")));
    EXPECT_FALSE(QDAPRFile::isExist(path("file")));
    // Unlike size() and isExist(), removing a missing file is reported in the log.
    EXPECT_FALSE(QDAPRFile::remove(path("file")));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, " Attempting to remove filename: " + path("file")));
    EXPECT_EQ(0, QDAPRFile::sAPRFilePoolp->getNumActiveRef());
}

TEST_F(QDAPRTest, StaticSeek)
{
    writeFile("file", "0123456789");
    QDAPRFilePoolScope scope;
    // The handle is allocated from the scope's pool, so it is closed below while the scope still
    // exists.
    apr_file_t* handle = QDAPRFile::open(path("file"), scope.getVolatileAPRPool(), APR_READ);
    ASSERT_NE(nullptr, handle);
    // A negative offset moves to the end whatever its value: -5 gives 10, the length of the file,
    // and not 5.
    EXPECT_EQ(10, QDAPRFile::seek(handle, APR_SET, -5));
    EXPECT_EQ(3, QDAPRFile::seek(handle, APR_SET, 3));
    // Relative to the position 3 reached by the previous call, so 3 + 2 = 5.
    EXPECT_EQ(5, QDAPRFile::seek(handle, APR_CUR, 2));
    EXPECT_EQ(-1, QDAPRFile::seek(nullptr, APR_SET, 0));
    apr_file_close(handle);
}

TEST_F(QDAPRTest, FileObject)
{
    writeFile("file", "abcdef");
    QDVolatileAPRPool pool;
    QDAPRFile file;
    char buf[8] = {};
    qdtest::LogCapture log;
    // With no file open, read and write warn and return 0, whereas close counts as a success.
    EXPECT_EQ(0, file.read(buf, 3));
    EXPECT_EQ(0, file.write(buf, 3));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "apr mFile is removed by somebody else. Can not read."));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "apr mFile is removed by somebody else. Can not write."));
    EXPECT_EQ(APR_SUCCESS, file.close());

    log.clear();
    // Starts at -1 so that the 0 checked below proves that open() sets the size even when it
    // fails.
    int32_t size = -1;
    EXPECT_NE(APR_SUCCESS, file.open(path("missing"), APR_READ, &pool, &size));
    EXPECT_EQ(0, size);
    EXPECT_FALSE(file.isOpen());
    // A failed open must hand back the pool use it took, or the pool could never become idle.
    EXPECT_EQ(0, pool.getNumActiveRef());
    EXPECT_EQ(0u, log.size());

    ASSERT_EQ(APR_SUCCESS, file.open(path("file"), APR_READ | APR_WRITE, &pool, &size));
    EXPECT_EQ(6, size);
    // The object holds one use of the pool for as long as the file is open, and close() releases
    // it.
    EXPECT_EQ(1, pool.getNumActiveRef());
    EXPECT_EQ(3, file.read(buf, 3));
    EXPECT_EQ(std::string("abc"), std::string(buf, 3));
    EXPECT_EQ(0, file.read(buf, -4));
    // The read left the position at 3. Going back to 1 makes "XY" replace "bc", so the file
    // becomes "aXYdef".
    EXPECT_EQ(1, file.seek(APR_SET, 1));
    EXPECT_EQ(2, file.write("XY", 2));
    EXPECT_EQ(APR_SUCCESS, file.close());
    EXPECT_EQ(0, pool.getNumActiveRef());
    EXPECT_EQ("aXYdef", readFile("file"));

    // This overload takes no pool of the caller; its flag asks for the global one, and false is a
    // fatal error.
    ASSERT_EQ(APR_SUCCESS, file.open(path("file"), APR_READ, true));
    // Asking for 8 bytes of a 6-byte file gives the 6 that exist.
    EXPECT_EQ(6, file.read(buf, 8));
    EXPECT_EQ(APR_SUCCESS, file.close());
}

TEST_F(QDAPRTest, VolatilePoolIsClearedOnlyWhenIdle)
{
    QDVolatileAPRPool pool;
    int cleanups = 0;
    apr_pool_t* apr_pool = pool.getVolatileAPRPool();
    // Takes a second use, so the count is 2. The first clear lowers it to 1 and leaves the memory
    // alone; the second reaches 0 and really clears the pool, which runs the registered cleanup.
    pool.getVolatileAPRPool();
    apr_pool_cleanup_register(apr_pool, &cleanups, note_cleanup, apr_pool_cleanup_null);
    pool.clearVolatileAPRPool();
    EXPECT_EQ(0, cleanups);
    pool.clearVolatileAPRPool();
    EXPECT_EQ(1, cleanups);
    // Clearing empties the pool but keeps it for reuse, hence the same pointer.
    EXPECT_EQ(apr_pool, pool.getVolatileAPRPool());
    pool.clearVolatileAPRPool();
}

TEST_F(QDAPRTest, VolatilePoolIsRebuiltAfterManyUses)
{
    QDVolatileAPRPool pool;
    for (int i = 0; i < 1024; ++i)
    {
        pool.getVolatileAPRPool();
        pool.clearVolatileAPRPool();
    }
    EXPECT_TRUE(pool.hasAPRPool());
    // Use number 1025 goes past the limit: once it is given back the pool is destroyed, not just
    // cleared, and the total starts again from 0.
    pool.getVolatileAPRPool();
    pool.clearVolatileAPRPool();
    EXPECT_FALSE(pool.hasAPRPool());
    EXPECT_EQ(0, pool.getNumTotalRef());
    // The next request builds a new pool on demand.
    EXPECT_NE(nullptr, pool.getVolatileAPRPool());
    EXPECT_TRUE(pool.hasAPRPool());
    EXPECT_EQ(1, pool.getNumTotalRef());
    pool.clearVolatileAPRPool();
}

TEST_F(QDAPRTest, PoolWithParentAndNoReleaseFlagIsLeftToItsParent)
{
    QDVolatileAPRPool pool(true, gAPRPoolp, 0, false);
    // Takes 1025 uses and gives back 1024, so one stays active while the total is already past the
    // limit of the previous test.
    for (int i = 0; i < 1025; ++i)
    {
        pool.getVolatileAPRPool();
        if (i < 1024)
        {
            pool.clearVolatileAPRPool();
        }
    }
    int cleanups = 0;
    apr_pool_cleanup_register(pool.getAPRPool(), &cleanups, note_cleanup, apr_pool_cleanup_null);
    pool.clearVolatileAPRPool(); // the use taken by getAPRPool()
    EXPECT_EQ(0, cleanups);
    EXPECT_EQ(1, pool.getNumActiveRef());
    // The last use is returned, yet the pool is neither cleared nor destroyed: the cleanup has not
    // run and only the total is reset. Memory taken from such a pool stays until its parent goes.
    pool.clearVolatileAPRPool();
    EXPECT_EQ(0, cleanups);
    EXPECT_TRUE(pool.hasAPRPool());
    EXPECT_EQ(0, pool.getNumTotalRef());
}

TEST_F(QDAPRTest, SharedFilePoolFromManyThreads)
{
    writeFile("shared", "0123456789");
    std::atomic<int> failures(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
    {
        threads.emplace_back(
            [this, &failures, t]
            {
                char buf[10];
                for (int i = 0; i < 300; ++i)
                {
                    // The digit at each offset equals the offset, so a wrong read shows at once:
                    // thread 7 in round 5 reads offset 12 % 10 = 2 and expects '2'.
                    int32_t offset = (t + i) % 10;
                    if (QDAPRFile::readEx(path("shared"), buf, offset, 1) != 1 || buf[0] != '0' + offset)
                    {
                        ++failures;
                    }
                }
            });
    }
    for (auto& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(0, QDAPRFile::sAPRFilePoolp->getNumActiveRef());
}

class QDAPRDeathTest : public QDAPRTest
{
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The flag is set first, then the normal setup starts APR, which the blocks below need in
        // the child too.
        QDAPRTest::SetUp();
    }

    // Runs in the child: shows the fatal message on standard error.
    static void reportFatal()
    {
        qdtest::reportFatalOnStderr();
    }
};

TEST_F(QDAPRDeathTest, MisuseIsFatal)
{
    writeFile("file", "x");
    // Gives back a use that was never taken. As in the other blocks, reportFatal() comes first,
    // because the pattern is matched against the child's standard error.
    EXPECT_DEATH(
        {
            reportFatal();
            QDVolatileAPRPool pool;
            pool.clearVolatileAPRPool();
        },
        "fatal: ASSERT \\(mNumActiveRef > 0\\)");
    // An object that already has a file open may not be opened again before close().
    EXPECT_DEATH(
        {
            reportFatal();
            QDAPRFile file;
            file.open(path("file"), APR_READ);
            file.open(path("file"), APR_READ);
        },
        "fatal: ASSERT \\(!mFile\\)");
    EXPECT_DEATH(
        {
            reportFatal();
            QDAPRFile file;
            file.open(path("file"), APR_READ, false);
        },
        "fatal: ASSERT \\(use_global_pool\\)");
    // One scope stands for one use of the pool, so asking it twice is refused.
    EXPECT_DEATH(
        {
            reportFatal();
            QDAPRFilePoolScope scope;
            scope.getVolatileAPRPool();
            scope.getVolatileAPRPool();
        },
        "fatal: QDAPRFilePoolScope is not supposed to be initialized twice");
}

} // namespace
