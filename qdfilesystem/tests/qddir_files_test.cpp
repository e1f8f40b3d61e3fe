/*
 * Checks the directory helper behind gDirUtilp against real files: listing a directory, deleting
 * by mask, deleting whole trees and searching a list of directories. Each test builds its own
 * small layout under the fixture's temporary home, calls the helper, then looks at both the return
 * value and what is left on disk. Where warnings matter, a log capture is opened before the call
 * so that it sees them.
 */
#include "qddir.h"

#include "qdlogcapture.h"
#include "qdtemphome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

class QDDirFiles : public qdtest::TempHomeTest
{
protected:
    std::string path(const std::string& relative) const { return mHome.path(relative); }

    void touch(const std::string& relative) { std::ofstream(path(relative)) << "x"; }

    // Looks at the entry itself without following links, so a dangling link still counts as
    // present.
    static bool exists(const std::string& p)
    {
        std::error_code ec;
        return fs::exists(fs::symlink_status(p, ec));
    }
};

TEST_F(QDDirFiles, ListsRegularFilesOnly)
{
    fs::create_directories(path("d/sub"));
    touch("d/a");
    touch("d/b");
    fs::create_symlink(path("d/a"), path("d/link"));
    fs::create_symlink(path("d/nowhere"), path("d/dangling"));
    fs::create_directory_symlink(path("d/sub"), path("d/sublink"));

    std::vector<std::string> files = gDirUtilp->getFilesInDir(path("d"));
    // Sorted so that the test does not depend on the order in which the directory is read.
    std::sort(files.begin(), files.end());
    // A link counts by what it points at: the one to a regular file is listed, while the dangling
    // one and the one to a directory are left out, like the subdirectory.
    EXPECT_EQ(files, (std::vector<std::string>{"a", "b", "link"}));

    EXPECT_TRUE(gDirUtilp->getFilesInDir(path("missing")).empty());
    EXPECT_TRUE(gDirUtilp->getFilesInDir(path("d/a")).empty());
}

TEST_F(QDDirFiles, DeletesMatchingFilesAndCountsMatchingEntries)
{
    fs::create_directories(path("d/dir.tmp"));
    for (const char* name : {"d/a.tmp", "d/b.tmp", "d/.x.tmp", "d/c.txt", "d/dir.tmp/inner.tmp"})
    {
        touch(name);
    }

    qdtest::LogCapture capture;
    // The count covers matching entries, not deletions: a.tmp, b.tmp and the directory dir.tmp
    // make 3, though dir.tmp stays. The hidden .x.tmp is not matched by the leading star.
    EXPECT_EQ(gDirUtilp->deleteFilesInDir(path("d"), "*.tmp"), 3u);
    EXPECT_FALSE(exists(path("d/a.tmp")));
    EXPECT_FALSE(exists(path("d/b.tmp")));
    EXPECT_TRUE(exists(path("d/.x.tmp")));
    EXPECT_TRUE(exists(path("d/c.txt")));
    EXPECT_TRUE(exists(path("d/dir.tmp/inner.tmp")));
    // Skipping the matching directory must not be logged as a failed removal.
    EXPECT_EQ(capture.count("Problem removing"), 0u);
}

TEST_F(QDDirFiles, BadMaskOrDirectoryDeletesNothing)
{
    fs::create_directories(path("d"));
    touch("d/a.tmp");

    qdtest::LogCapture capture;
    EXPECT_EQ(gDirUtilp->deleteFilesInDir(path("d"), "/a.tmp"), 0u);
    EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN, "Invalid file mask: /a.tmp"));
    // An unclosed brace makes the mask malformed, which must match nothing rather than fall back
    // to a literal name.
    EXPECT_EQ(gDirUtilp->deleteFilesInDir(path("d"), "{a.tmp"), 0u);
    EXPECT_EQ(gDirUtilp->deleteFilesInDir(path("missing"), "*"), 0u);
    EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN, "Invalid path: \"" + path("missing") + "\""));
    EXPECT_TRUE(exists(path("d/a.tmp")));
}

TEST_F(QDDirFiles, DeletesTrees)
{
    qdtest::LogCapture capture;
    EXPECT_EQ(gDirUtilp->deleteDirAndContents(path("missing")), 0u);
    EXPECT_EQ(capture.size(), 0u);

    fs::create_directories(path("empty"));
    // The directory does go, yet the result is 0, so a caller cannot read 0 as "nothing was
    // removed".
    EXPECT_EQ(gDirUtilp->deleteDirAndContents(path("empty")), 0u);
    EXPECT_FALSE(exists(path("empty")));

    fs::create_directories(path("tree/sub"));
    touch("tree/a");
    touch("tree/sub/b");
    // A link inside the tree goes, what it points at stays.
    fs::create_directories(path("outside"));
    touch("outside/kept");
    fs::create_directory_symlink(path("outside"), path("tree/link"));
    // The five entries are a, sub/b, sub, link and tree itself.
    EXPECT_EQ(gDirUtilp->deleteDirAndContents(path("tree")), 5u);
    EXPECT_FALSE(exists(path("tree")));
    EXPECT_TRUE(exists(path("outside/kept")));
}

TEST_F(QDDirFiles, RefusesTreesOutsideTheirFolder)
{
    fs::create_directories(path("cache/x"));
    touch("cache/x/a");
    touch("sentinel");

    // Covers the file system root, the home folder itself and paths with a ".." part. The last of
    // those, cache/../cache, leads back to a folder inside the home and is still refused, so the
    // ".." alone is enough.
    const std::vector<std::string> refused = {
        "",
        "/",
        "//",
        path("cache/x/.."),
        path("cache/x/../.."),
        path("cache/../cache"),
        mHome.root(),
        mHome.root() + "/",
    };
    for (const std::string& dir : refused)
    {
        SCOPED_TRACE(dir);
        // A new capture for each path, so that a warning from an earlier one cannot satisfy this
        // check.
        qdtest::LogCapture capture;
        EXPECT_EQ(gDirUtilp->deleteDirAndContents(dir), 0u);
        EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN, "Refusing to delete " + dir));
    }
    // A result of 0 alone would not prove that the files survived, so they are checked as well.
    EXPECT_TRUE(exists(path("cache/x/a")));
    EXPECT_TRUE(exists(path("sentinel")));
}

TEST_F(QDDirFiles, FindsFirstDirectoryHoldingTheFile)
{
    fs::create_directories(path("a"));
    fs::create_directories(path("b"));
    touch("b/f.txt");
    const std::string a = path("a");
    const std::string b = path("b");

    EXPECT_EQ(gDirUtilp->findFile("f.txt", std::vector<std::string>{"", a, b}), b + "/f.txt");
    EXPECT_EQ(gDirUtilp->findFile("f.txt", "", a, b), b + "/f.txt");
    // With no file name the search yields the first directory that exists, passing over the empty
    // and missing ones.
    EXPECT_EQ(gDirUtilp->findFile("", "", path("missing"), a), a);
    EXPECT_EQ(gDirUtilp->findFile("g.txt", a, b, ""), "");
    EXPECT_EQ(gDirUtilp->findFile("f.txt", std::vector<std::string>{}), "");
}

} // namespace
