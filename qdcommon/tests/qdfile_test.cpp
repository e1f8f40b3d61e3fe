/*
 * Checks QDFile's wrappers on real files below a temporary home directory, looking at both the
 * result and the log. A failing call returns a negative value, null or false; several also log a
 * warning with the operation, the path and errno, unless the caller named that errno as expected.
 * Where the log is captured, the capture starts after the setup calls, so its counts cover just
 * the calls under test. The tmpdir() cases run in child processes instead.
 */
#include "qdfile.h"

#include "qdlogcapture.h"
#include "qdtemphome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace
{

using QDFileTest = qdtest::TempHomeFileTest;

TEST_F(QDFileTest, MkdirTreatsAnExistingPathAsSuccess)
{
    writeFile("plain", "x");
    ASSERT_EQ(0, QDFile::mkdir(path("dir")));
    EXPECT_TRUE(QDFile::isdir(path("dir")));

    qdtest::LogCapture log;
    EXPECT_EQ(0, QDFile::mkdir(path("dir")));
    // Anything already at the path counts as success, even a plain file, so a result of 0 does not
    // prove that a directory is there; isdir() does.
    EXPECT_EQ(0, QDFile::mkdir(path("plain")));
    EXPECT_EQ(0u, log.size());
}

TEST_F(QDFileTest, FailuresAreLoggedWithOperationPathAndErrno)
{
    qdtest::LogCapture log;
    // The parent directory does not exist, so both mkdir and rmdir fail with ENOENT, errno 2.
    const std::string missing = path("missing/child");

    EXPECT_LT(QDFile::mkdir(missing), 0);
    EXPECT_LT(QDFile::rmdir(missing), 0);
    EXPECT_LT(QDFile::rename(path("old"), path("new")), 0);

    ASSERT_EQ(3u, log.size());
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN,
                             "Couldn't mkdir '" + missing + "' (errno 2): No such file or directory"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN,
                             "Couldn't rmdir '" + missing + "' (errno 2): No such file or directory"));
    // This message names the target before the source, the reverse of the argument order.
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Couldn't rename to '" + path("new") + "' from '" +
                                                      path("old") +
                                                      "' (errno 2): No such file or directory"));
    EXPECT_EQ(3u, log.count("QDFile"));
}

TEST_F(QDFileTest, ExpectedErrorNumberIsNotLogged)
{
    qdtest::LogCapture log;
    // The last argument is the errno that the caller is ready for; a match keeps the log quiet,
    // but the failure is still returned.
    EXPECT_LT(QDFile::remove(path("missing"), ENOENT), 0);
    // errno must survive the wrapper's own work, so that callers can tell why the call failed.
    EXPECT_EQ(ENOENT, errno);
    EXPECT_LT(QDFile::rename(path("missing"), path("other"), ENOENT), 0);
    EXPECT_EQ(0u, log.size());

    // An expected number of 0 matches no failure, so this one is logged.
    EXPECT_LT(QDFile::remove(path("missing"), 0), 0);
    EXPECT_EQ(1u, log.count("Couldn't remove '" + path("missing") + "' (errno 2)"));
    // A different expected number does not hide this one.
    EXPECT_LT(QDFile::remove(path("missing"), EACCES), 0);
    EXPECT_EQ(2u, log.size());
}

TEST_F(QDFileTest, RemoveAndRenameSucceed)
{
    writeFile("a", "data");
    EXPECT_EQ(0, QDFile::rename(path("a"), path("b")));
    EXPECT_FALSE(QDFile::isfile(path("a")));
    EXPECT_EQ("data", readFile("b"));
    EXPECT_EQ(0, QDFile::remove(path("b")));
    EXPECT_FALSE(QDFile::isfile(path("b")));
}

TEST_F(QDFileTest, TypeQueries)
{
    writeFile("file", "x");
    ASSERT_EQ(0, QDFile::mkdir(path("dir")));

    qdtest::LogCapture log;
    struct Case
    {
        std::string name;
        bool isdir;
        bool isfile;
    } cases[] = {{"file", false, true}, {"dir", true, false}, {"missing", false, false}};
    // A missing path is neither kind, and asking about it is no error: the log must still be empty
    // after the loop.
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.isdir, QDFile::isdir(path(c.name))) << c.name;
        EXPECT_EQ(c.isfile, QDFile::isfile(path(c.name))) << c.name;
    }
    struct stat st;
    EXPECT_LT(QDFile::stat(path("missing"), &st), 0);
    EXPECT_EQ(0u, log.size());

    // Other failures of stat are logged.
    EXPECT_LT(QDFile::stat(path("file/below"), &st), 0);
    EXPECT_TRUE(log.contains("Couldn't stat '" + path("file/below") + "' (errno 20)"));
}

TEST_F(QDFileTest, FopenAndClose)
{
    EXPECT_EQ(nullptr, QDFile::fopen(path("missing"), "rb"));
    // Closing null succeeds, which plain fclose() does not promise.
    EXPECT_EQ(0, QDFile::close(nullptr));
    FILE* f = QDFile::fopen(path("new"), "wb");
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(0, QDFile::close(f));
    EXPECT_TRUE(QDFile::isfile(path("new")));
}

TEST_F(QDFileTest, CopyContents)
{
    std::string big(40000, '\0');
    // Keeps the low byte of i * 7, so the data runs through all 256 byte values, zeros included. A
    // copy that stopped at a zero byte would show.
    for (size_t i = 0; i < big.size(); ++i)
    {
        big[i] = static_cast<char>(i * 7);
    }
    writeFile("big", big);
    writeFile("empty", "");
    writeFile("dest", "longer old contents that must go");

    EXPECT_TRUE(QDFile::copy(path("big"), path("big.copy")));
    EXPECT_EQ(big, readFile("big.copy"));
    // An empty source still has to cut the old contents of the destination down to nothing.
    EXPECT_TRUE(QDFile::copy(path("empty"), path("dest")));
    EXPECT_TRUE(QDFile::isfile(path("dest")));
    EXPECT_EQ("", readFile("dest"));
}

TEST_F(QDFileTest, CopyFailures)
{
    writeFile("src", "abc");
    ASSERT_EQ(0, QDFile::mkdir(path("dir")));
    qdtest::LogCapture log;

    EXPECT_FALSE(QDFile::copy(path("missing"), path("dest")));
    // A source that cannot be opened must not leave an empty destination behind.
    EXPECT_FALSE(QDFile::isfile(path("dest")));
    EXPECT_FALSE(QDFile::copy(path("src"), path("nodir/dest")));
    EXPECT_EQ(0u, log.size());

    // Reading a directory fails after it opened: not a successful copy.
    EXPECT_FALSE(QDFile::copy(path("dir"), path("dest")));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Couldn't read '" + path("dir") + "'"));
}

TEST_F(QDFileTest, CopyToAFullDeviceFails)
{
    // On Linux, writes to /dev/full fail as if the disk were full.
    if (access("/dev/full", W_OK) != 0)
    {
        GTEST_SKIP() << "no /dev/full";
    }
    // Buffered output can hold back 10 bytes until the final flush, whereas 20000 are more likely
    // to fail during the copy itself. Either way copy() must return false and log one short write.
    for (size_t size : {size_t(10), size_t(20000)})
    {
        writeFile("src", std::string(size, 'x'));
        qdtest::LogCapture log;
        EXPECT_FALSE(QDFile::copy(path("src"), "/dev/full")) << size;
        EXPECT_EQ(1u, log.count("Short write")) << size;
    }
}

// tmpdir() keeps its first answer for the life of the process, so each case
// runs in a fresh process.
class QDFileTmpdirDeathTest : public ::testing::Test
{
protected:
    // The threadsafe style starts the test program anew for the child, so an answer already kept
    // in this process is not inherited as it would be after a plain fork.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    static void expectFirstAnswer(const char* tmpdir_env, const std::string& expected)
    {
        // The child sets TMPDIR, asks, changes TMPDIR and asks again, then prints both answers to
        // stderr for the parent to match. A null tmpdir_env means unset, which differs from an
        // empty value.
        EXPECT_EXIT(
            {
                if (tmpdir_env)
                {
                    setenv("TMPDIR", tmpdir_env, 1);
                }
                else
                {
                    unsetenv("TMPDIR");
                }
                std::string first = QDFile::tmpdir();
                setenv("TMPDIR", "/elsewhere", 1);
                std::string second = QDFile::tmpdir();
                std::fprintf(stderr, "[%s][%s]", first.c_str(), second.c_str());
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "\\[" + expected + "\\]\\[" + expected + "\\]");
    }
};

TEST_F(QDFileTmpdirDeathTest, FirstAnswerIsKept)
{
    // A missing final slash is added and an existing one is not doubled. Unset and empty both fall
    // back to /tmp/.
    expectFirstAnswer(nullptr, "/tmp/");
    expectFirstAnswer("/var/scratch", "/var/scratch/");
    expectFirstAnswer("/var/scratch/", "/var/scratch/");
    expectFirstAnswer("", "/tmp/");
}

} // namespace
