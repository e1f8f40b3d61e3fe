/*
 * Checks how a directory layout object finds its roots, joins and splits paths, expands location
 * codes to file names, and searches skins. Pure string work is tested on a layout with deferred
 * roots; the other tests derive from a fixture with a temporary home, since constructing a layout
 * reads the environment and makes folders on disk. Most setup therefore follows one order: set the
 * environment or plant files, construct the layout or call initAppDirs(), then compare getters
 * with the disk and the captured log. Tests that need the process-wide object in a fresh state, or
 * expect a fatal error, run in a child process.
 */
#include "qddir.h"
#include "qddir_linux.h"

#include "qdlogcapture.h"
#include "qdtemphome.h"
#include "qdscopedenv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

// Uses lstat(), so a symbolic link reports its own mode and not that of its target. The mask drops
// the file type, turning 0100644 into 0644, and the failure value 0xffff lies above 07777, so a
// missing path can never compare equal to an expected mode.
unsigned modeOf(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xffffu;
}

// Makes the parent folders first, because opening an output stream creates the file but no
// directories. An existing file is truncated to the single byte.
void touch(const std::string& path)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "x";
}

// Asks the kernel's own link for the running program, which gives the tests an answer that doesn't
// depend on the class under test.
std::string executablePath()
{
    return fs::read_symlink("/proc/self/exe").string();
}

// Counts lines at warning level or above, so errors count too; each comparison adds 0 or 1.
std::size_t warnings(const qdtest::LogCapture& log)
{
    std::size_t count = 0;
    for (const auto& line : log.lines())
    {
        count += line.level >= QDError::LEVEL_WARN;
    }
    return count;
}

// A layout whose roots are discovered from a fresh temporary home.
class QDDirLinuxTest : public qdtest::TempHomeTest
{
protected:
    // With no value for QD_APP_RO_DATA_DIR a layout takes the executable's directory as its
    // read-only data root, which several tests expect. A test that wants another root sets the
    // variable in a scope of its own.
    QDDirLinuxTest() : mRO("QD_APP_RO_DATA_DIR", std::nullopt) {}

    // Being a member, this outlives the locals of a test body, so an override made inside a test
    // ends before this one does.
    qdtest::ScopedEnv mRO;
};

TEST(QDDirPaths, JoiningPutsExactlyOneDelimiterBetweenParts)
{
    // No roots are needed here: needSep(), append() and add() work on their arguments alone.
    QDDir_Linux dir(QDDir_Linux::DEFER_ROOTS);
    // insert says whether a delimiter has to be added, skip how many leading characters of name to
    // drop. For "a/" and "/b" nothing is inserted and one character is skipped, so "a/" + "b"
    // gives "a/b".
    struct Case
    {
        std::string path, name;
        bool insert;
        std::size_t skip;
        std::string joined;
    };
    // An empty side never gets a delimiter: "" with "b" stays the relative "b" and does not turn
    // into "/b". Two lone delimiters collapse to one.
    const Case cases[] = {
        {"a", "b", true, 0, "a/b"},   {"a/", "/b", false, 1, "a/b"}, {"a/", "b", false, 0, "a/b"},
        {"a", "/b", false, 0, "a/b"}, {"", "b", false, 0, "b"},      {"a", "", false, 0, "a"},
        {"", "", false, 0, ""},       {"/", "/", false, 1, "/"},
    };
    for (const Case& c : cases)
    {
        auto [insert, skip] = dir.needSep(c.path, c.name);
        EXPECT_EQ(c.insert, insert) << c.path << " + " << c.name;
        EXPECT_EQ(c.skip, skip) << c.path << " + " << c.name;
        // append() changes its first argument in place, so it gets a copy and the table stays
        // const.
        std::string joined = c.path;
        dir.append(joined, c.name);
        EXPECT_EQ(c.joined, joined) << c.path << " + " << c.name;
    }
    // An empty part in the middle leaves no trace, and C strings mix with std::string. The next
    // call meets each delimiter situation in turn: "a/" with "/b", "a/b" with "c/", then "a/b/c/"
    // with "d".
    EXPECT_EQ("a/c", dir.add("a", "", std::string("c")));
    EXPECT_EQ("a/b/c/d", dir.add("a/", "/b", "c/", "d"));
}

TEST(QDDirPaths, SplittingBaseNameDirectoryAndExtension)
{
    QDDir_Linux dir(QDDir_Linux::DEFER_ROOTS);
    struct Case
    {
        std::string path, base, stripped, dirname, extension;
    };
    // The base name is what follows the last slash, and the extension what follows the last dot
    // within it, in lower case. A dot in a directory name does not count, nor does one that starts
    // the base name: ".profile" has no extension, while ".a.b" splits into ".a" and "b". The
    // directory comes without its trailing slash, so "/top" yields an empty one.
    const Case cases[] = {
        {"/x/y/file.tar.gz", "file.tar.gz", "file.tar", "/x/y", "gz"},
        {"File.TXT", "File.TXT", "File", "", "txt"},
        {"/x.d/file", "file", "file", "/x.d", ""},
        {"a/.profile", ".profile", ".profile", "a", ""},
        {".a.b", ".a.b", ".a", "", "b"},
        {"/top", "top", "top", "", ""},
        {"dir/", "", "", "dir", ""},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.base, dir.getBaseFileName(c.path)) << c.path;
        EXPECT_EQ(c.stripped, dir.getBaseFileName(c.path, true)) << c.path;
        EXPECT_EQ(c.dirname, dir.getDirName(c.path)) << c.path;
        EXPECT_EQ(c.extension, dir.getExtension(c.path)) << c.path;
    }
}

TEST(QDDirPaths, ScrubbedNamesCannotLeaveTheirParent)
{
    // Characters are replaced one for one, so the length stays the same: "a/b:c*?" becomes
    // "a_b_c__". Dots are replaced only when the whole name is "." or "..", the two names with a
    // meaning to the file system. In "../../etc" it is enough to replace the slashes, since
    // ".._.._etc" is a single ordinary name.
    const std::pair<std::string, std::string> cases[] = {
        {"a/b:c*?", "a_b_c__"},
        {"\\\"<>|", "_____"},
        {"tab\there\nnl\x7f", "tab_here_nl_"},
        {"..", "__"},
        {".", "_"},
        {"../../etc", ".._.._etc"},
        {"...", "..."},
        {"a..b", "a..b"},
        {".hidden", ".hidden"},
        {"", ""},
        {"jane_resident", "jane_resident"},
    };
    for (const auto& [input, expected] : cases)
    {
        EXPECT_EQ(expected, QDDir::getScrubbedFileName(input)) << input;
    }
}

TEST_F(QDDirLinuxTest, RootsFollowTheExecutableAndXDG)
{
    // The constructor alone has to find the roots; initAppDirs() is not called in this test.
    QDDir_Linux dir;
    const std::string exe = executablePath();
    const std::string data = mHome.path(".local/share/Vantomere");
    const std::string cache = mHome.path(".cache");

    EXPECT_EQ(exe, dir.getExecutablePathAndName());
    EXPECT_EQ(fs::path(exe).filename().string(), dir.getExecutableFilename());
    EXPECT_EQ(fs::path(exe).parent_path().string(), dir.getExecutableDir());
    EXPECT_EQ(dir.getExecutableDir(), dir.getAppRODataDir());
    EXPECT_EQ(dir.getExecutableDir() + "/skins", dir.getSkinBaseDir());
    EXPECT_EQ(data, dir.getOSUserDir());
    EXPECT_EQ(data, dir.getOSUserAppDir());
    // The cache root comes without the application's folder, which only getCacheDir() appends. The
    // two user data getters, by contrast, both include it.
    EXPECT_EQ(cache, dir.getOSCacheDir());
    EXPECT_EQ(cache + "/Vantomere", dir.getCacheDir());
    EXPECT_EQ(fs::current_path().string(), dir.getWorkingDir());
    EXPECT_EQ(dir.getAppRODataDir() + "/qdplugin", dir.getQDPluginDir());
    EXPECT_EQ(dir.getQDPluginDir() + "/media_plugin_example.so",
              dir.getQDPluginFilename("media_plugin_example"));
    EXPECT_EQ(dir.getAppRODataDir() + "/VNPlugin", dir.getQDPluginLauncher());

    // The empty entry stands for the application's data folder itself. All of these must exist
    // with access for the owner only.
    for (const char* sub : {"", "/data", "/logs", "/user_settings", "/browser_profile"})
    {
        EXPECT_EQ(0700u, modeOf(data + sub)) << sub;
    }
    EXPECT_EQ(0700u, modeOf(cache + "/Vantomere"));

    const std::string temp = dir.getTempDir();
    // The effective user id in the name keeps users apart who share one temporary directory.
    EXPECT_EQ(mHome.path("tmp/Vantomere-") + std::to_string(geteuid()), temp);
    EXPECT_EQ(0700u, modeOf(temp));
    const std::string tempfile = dir.getTempFilename();
    EXPECT_EQ(temp + "/", tempfile.substr(0, temp.size() + 1));
    // One delimiter, a generated part of 36 characters and the four of ".tmp".
    EXPECT_EQ(temp.size() + 1 + 36 + 4, tempfile.size());
    EXPECT_EQ(".tmp", tempfile.substr(tempfile.size() - 4));
    // Each call yields a new name and creates nothing, so a caller has to keep the name it got and
    // make the file itself.
    EXPECT_NE(tempfile, dir.getTempFilename());
    EXPECT_FALSE(fs::exists(tempfile));
}

TEST_F(QDDirLinuxTest, XDGDefaultsBelowHomeAndOverrideForReadOnlyData)
{
    // Relative XDG values are invalid and fall back to the home defaults.
    qdtest::ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    qdtest::ScopedEnv cache("XDG_CACHE_HOME", "relative/cache");
    // The trailing slash is dropped from a value taken from the environment, as the comparison
    // with "build/newview" below shows. A root passed to initAppDirs() keeps its slash.
    qdtest::ScopedEnv ro("QD_APP_RO_DATA_DIR", mHome.path("build/newview/"));
    // Forces the constructor to make the parents ".local" and ".local/share" too, so their modes
    // show that the private mode applies to each level it creates. This has to come before the
    // layout is constructed.
    fs::remove_all(mHome.path(".local"));

    QDDir_Linux dir;
    EXPECT_EQ(mHome.path(".local/share/Vantomere"), dir.getOSUserAppDir());
    EXPECT_EQ(0700u, modeOf(mHome.path(".local")));
    EXPECT_EQ(0700u, modeOf(mHome.path(".local/share")));
    EXPECT_EQ(mHome.path(".cache"), dir.getOSCacheDir());
    EXPECT_EQ(mHome.path("build/newview"), dir.getAppRODataDir());
    EXPECT_EQ(mHome.path("build/newview/skins"), dir.getSkinBaseDir());
}

TEST_F(QDDirLinuxTest, TempFolderNotProvablyPrivateIsReplaced)
{
    // The name a layout tries first. The cases below occupy it beforehand with something the
    // layout has to judge.
    const std::string fixed = mHome.path("tmp/Vantomere-") + std::to_string(geteuid());
    {
        // Our own folder with loose permissions is tightened and kept.
        fs::create_directory(fixed);
        ::chmod(fixed.c_str(), 0777);
        QDDir_Linux dir;
        EXPECT_EQ(fixed, dir.getTempDir());
        EXPECT_EQ(0700u, modeOf(fixed));
    }
    // Frees the name, since neither the link nor the plain file could be created while the folder
    // is there.
    fs::remove(fixed);
    for (bool link : {true, false})
    {
        // A link planted at the fixed name, or a plain file there, is never used.
        const std::string target = mHome.path("elsewhere");
        // Does nothing on the second pass, where the folder is still there from the first.
        fs::create_directories(target);
        if (link)
        {
            fs::create_directory_symlink(target, fixed);
        }
        else
        {
            touch(fixed);
        }
        // Opened before the layout, so the warning is caught whether it comes from the constructor
        // or from getTempDir().
        qdtest::LogCapture log;
        QDDir_Linux dir;
        const std::string temp = dir.getTempDir();
        // The replacement is the fixed name with a hyphen and six further characters, hence the 7
        // in the size check below.
        EXPECT_EQ(fixed + "-", temp.substr(0, fixed.size() + 1)) << link;
        EXPECT_EQ(fixed.size() + 7, temp.size());
        EXPECT_EQ(0700u, modeOf(temp));
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "is not private to this user"));
        // Removes the link itself and not its target, so the next pass finds the name free. The
        // replacement goes too; remove() takes only an empty directory, so the layout must have
        // left nothing inside.
        fs::remove(fixed);
        fs::remove(temp);
    }
}

TEST_F(QDDirLinuxTest, FileInPlaceOfUserFolderLeavesUserRootsEmpty)
{
    // A plain file where the application's folder belongs keeps the folder from being made. The
    // user roots then stay empty instead of naming an unusable path, while the cache, with a root
    // of its own, is unaffected.
    touch(mHome.path(".local/share/Vantomere"));
    QDDir_Linux dir;
    EXPECT_EQ("", dir.getOSUserDir());
    EXPECT_EQ("", dir.getOSUserAppDir());
    EXPECT_EQ(mHome.path(".cache/Vantomere"), dir.getCacheDir());

    qdtest::LogCapture log;
    // The file name is placed behind the prefix and a delimiter even if the prefix is empty, so
    // the result starts with a slash. The warning is what tells this case from a good path.
    EXPECT_EQ("/settings.xml", dir.getExpandedFilename(QD_PATH_USER_SETTINGS, "settings.xml"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN,
                             "QD_PATH_USER_SETTINGS, '', '', 'settings.xml': prefix is empty, "
                             "possible bad filename"))
        << log.size();
}

TEST_F(QDDirLinuxTest, ExpandsEveryLocation)
{
    QDDir_Linux dir;
    const std::string ro = mHome.path("ro");
    // Sets the read-only root first; the skin name set next decides the "dark" part of the two
    // skin locations in the table.
    dir.initAppDirs("Vantomere", ro);
    dir.setSkinFolder("dark", "fr");
    const std::string user = dir.getOSUserAppDir();
    const std::string logs = user + "/logs";

    struct Case
    {
        EQDPath location;
        std::string expected;
    };
    // Locations split by root: installed data under ro, personal data under the user folder, and
    // the cache, temporary and executable folders each on their own. Help is the one relative
    // result.
    const Case cases[] = {
        {QD_PATH_USER_SETTINGS, user + "/user_settings/f"},
        {QD_PATH_APP_SETTINGS, ro + "/app_settings/f"},
        {QD_PATH_CACHE, mHome.path(".cache/Vantomere/f")},
        {QD_PATH_CHARACTER, ro + "/character/f"},
        {QD_PATH_HELP, "help/f"},
        {QD_PATH_LOGS, logs + "/f"},
        {QD_PATH_TEMP, dir.getTempDir() + "/f"},
        {QD_PATH_SKINS, ro + "/skins/f"},
        {QD_PATH_TOP_SKIN, ro + "/skins/dark/f"},
        {QD_PATH_USER_SKIN, user + "/skins/dark/f"},
        {QD_PATH_LOCAL_ASSETS, ro + "/local_assets/f"},
        {QD_PATH_EXECUTABLE, dir.getExecutableDir() + "/f"},
        {QD_PATH_DEFAULT_SKIN, ro + "/skins/default/f"},
        {QD_PATH_FONTS, ro + "/fonts/f"},
    };
    // Opened after the setup, so only messages from expansions are counted.
    qdtest::LogCapture log;
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.expected, dir.getExpandedFilename(c.location, "f")) << c.location;
    }
    EXPECT_EQ(0u, warnings(log));

    // An empty file name leaves the bare prefix with its delimiter at the end.
    EXPECT_EQ(logs + "/", dir.getExpandedFilename(QD_PATH_LOGS, ""));
    // Subdirectories are joined with exactly one delimiter, so "a/" and "/b" become "a/b" before
    // the file name follows.
    EXPECT_EQ(logs + "/a/b/f", dir.getExpandedFilename(QD_PATH_LOGS, "a/", "/b", "f"));
    EXPECT_EQ(logs + "/b/f", dir.getExpandedFilename(QD_PATH_LOGS, "b", "f"));
    // The file name is taken as it is: its own leading slash stays behind the delimiter that was
    // added.
    EXPECT_EQ(user + "/user_settings//f", dir.getExpandedFilename(QD_PATH_USER_SETTINGS, "/f"));
    // The log entry has a fixed place for each of the two subdirectories, and an omitted one shows
    // as ''. This message stems from the loop above, as the same capture is still open.
    EXPECT_TRUE(log.contains(QDError::LEVEL_DEBUG, "QD_PATH_HELP, '', '', 'f' => 'help/f'"));
}

TEST_F(QDDirLinuxTest, EmptyPrefixesWarnOrGiveNothing)
{
    QDDir_Linux dir;
    // An empty warning means that the expansion must not log at warning level or above.
    struct Case
    {
        EQDPath location;
        std::string filename;
        std::string expected;
        std::string warning;
    };
    // The casts give values for which the log has no name and prints the number instead. The
    // outcome for an empty prefix depends on the location: most give "/x" and a warning, but with
    // an empty file name the result is empty as well.
    const Case cases[] = {
        {QD_PATH_NONE, "x", "/x", "QD_PATH_NONE, '', '', 'x': prefix is empty, possible bad filename"},
        {QD_PATH_NONE, "", "", "QD_PATH_NONE, '', '', '': prefix is empty"},
        {static_cast<EQDPath>(13), "x", "/x", "Invalid EQDPath value 13, '', '', 'x': prefix is empty"},
        {static_cast<EQDPath>(99), "x", "/x", "Invalid EQDPath value 99, '', '', 'x': prefix is empty"},
        {QD_PATH_LAST, "x", "/x", "QD_PATH_LAST, '', '', 'x': prefix is empty"},
        {QD_PATH_CHAT_LOGS, "x", "/x", "QD_PATH_CHAT_LOGS, '', '', 'x': prefix is empty"},
        // Before login the per-account locations give nothing, quietly.
        {QD_PATH_PER_VN_ACCOUNT, "x", "", ""},
        {QD_PATH_PER_ACCOUNT_CHAT_LOGS, "x", "", ""},
    };
    for (const Case& c : cases)
    {
        // A fresh capture for each case keeps a warning of an earlier case from satisfying this
        // one.
        qdtest::LogCapture log;
        EXPECT_EQ(c.expected, dir.getExpandedFilename(c.location, c.filename)) << c.location;
        if (c.warning.empty())
        {
            EXPECT_EQ(0u, warnings(log)) << c.location;
        }
        else
        {
            EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, c.warning)) << c.location;
        }
    }
    // Quiet means no warning, not silence: the reasons are still logged at debug level. With one
    // subdirectory given, the message shows it in the second place, after an empty ''.
    qdtest::LogCapture log;
    dir.getExpandedFilename(QD_PATH_PER_VN_ACCOUNT, "s", "x");
    dir.getExpandedFilename(QD_PATH_PER_ACCOUNT_CHAT_LOGS, "x");
    EXPECT_TRUE(log.contains(QDError::LEVEL_DEBUG,
                             "getQuarveUserDir() not yet set: QD_PATH_PER_VN_ACCOUNT, '', 's', 'x' => ''"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_DEBUG, "Conversation log directory is not yet set"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_DEBUG, "getQuarveUserDir() called early"));
}

TEST_F(QDDirLinuxTest, InitAppDirsSetsDataSkinsAndCertificates)
{
    QDDir_Linux dir;
    const std::string exe_dir = dir.getExecutableDir();
    // Without a second argument the read-only data stays with the executable.
    dir.initAppDirs("Vantomere");
    EXPECT_EQ("Vantomere", dir.getAppName());
    EXPECT_EQ(exe_dir, dir.getAppRODataDir());
    EXPECT_EQ(exe_dir + "/skins", dir.getSkinBaseDir());
    EXPECT_EQ(exe_dir + "/ca-bundle.crt", dir.getCAFile());

    // The given root is stored unchanged, slash included, and the paths derived from it still get
    // only one delimiter.
    dir.initAppDirs("Vantomere", "/opt/vn/");
    EXPECT_EQ("/opt/vn/", dir.getAppRODataDir());
    EXPECT_EQ("/opt/vn/skins", dir.getSkinBaseDir());
    EXPECT_EQ("/opt/vn/ca-bundle.crt", dir.getCAFile());

    // The roots are read from the environment when the application asks,
    // not when the global object is built.
    qdtest::ScopedEnv data("XDG_DATA_HOME", mHome.path("later"));
    // A repeated call reads the environment again and replaces the user roots, so the variable has
    // to be set before it.
    dir.initAppDirs("Vantomere");
    EXPECT_EQ(mHome.path("later/Vantomere"), dir.getOSUserAppDir());

    // getDumpLogsDirPath() is static and takes no layout; its answer follows the global object,
    // which must be initialised first.
    gDirUtil.initAppDirs("Vantomere");
    EXPECT_EQ(mHome.path("later/Vantomere/logs/dump_logs/x.log"), QDDir::getDumpLogsDirPath("x.log"));
}

TEST_F(QDDirLinuxTest, DumpOfCurrentDirectoriesHasPaddedLabels)
{
    QDDir_Linux dir;
    dir.initAppDirs("Vantomere", "/opt/vn");
    // Opened after initAppDirs(), because the comparison below covers every captured message.
    qdtest::LogCapture log;
    dir.dumpCurrentDirectories(QDError::LEVEL_INFO);
    // Labels are padded to the longest one: two spaces, the 21 characters of
    // ExecutablePathAndName, a colon and a space, so values start after 25 characters. The message
    // about the missing user name precedes the QuarveUserDir line because the getter logs while
    // that line is being put together. The getters called for this list run with the capture open,
    // so one that logs would spoil the comparison.
    const std::vector<std::string> expected = {
        "Current Directories:",
        "  CurPath:               " + dir.getCurPath(),
        "  AppName:               Vantomere",
        "  ExecutableFilename:    " + dir.getExecutableFilename(),
        "  ExecutableDir:         " + dir.getExecutableDir(),
        "  ExecutablePathAndName: " + dir.getExecutablePathAndName(),
        "  WorkingDir:            " + dir.getWorkingDir(),
        "  AppRODataDir:          /opt/vn",
        "  OSUserDir:             " + dir.getOSUserDir(),
        "  OSUserAppDir:          " + dir.getOSUserAppDir(),
        "getQuarveUserDir() called early, we don't have the user name yet - returning empty string to caller",
        "  QuarveUserDir:         ",
        "  TempDir:               " + dir.getTempDir(),
        "  CAFile:                /opt/vn/ca-bundle.crt",
        "  SkinBaseDir:           /opt/vn/skins",
        "  SkinDir:               ",
    };
    EXPECT_EQ(expected, log.messages());
    for (const auto& line : log.lines())
    {
        // Tests for a prefix: the getter's own message does not belong to the dump and is exempt
        // from its level and tags.
        if (line.message().rfind("getQuarveUserDir", 0) != 0)
        {
            EXPECT_EQ(QDError::LEVEL_INFO, line.level);
            EXPECT_NE(std::string::npos, line.text.find("AppInit")) << line.text;
            EXPECT_NE(std::string::npos, line.text.find("Directories")) << line.text;
        }
    }
}

TEST_F(QDDirLinuxTest, FileExistsFollowsLinks)
{
    QDDir_Linux dir;
    touch(mHome.path("f/file"));
    // The link itself exists, but its target does not, and it is the target that counts.
    fs::create_symlink(mHome.path("f/missing"), mHome.path("f/dangling"));
    fs::create_symlink(mHome.path("f/file"), mHome.path("f/link"));
    EXPECT_TRUE(dir.fileExists(mHome.path("f/file")));
    EXPECT_TRUE(dir.fileExists(mHome.path("f")));
    EXPECT_TRUE(dir.fileExists(mHome.path("f/link")));
    EXPECT_FALSE(dir.fileExists(mHome.path("f/dangling")));
    EXPECT_FALSE(dir.fileExists(mHome.path("f/missing")));
    // A path that goes on below a plain file is an error to the system and has to come out as
    // plain absence.
    EXPECT_FALSE(dir.fileExists(mHome.path("f/file/below")));
    EXPECT_EQ(fs::current_path().string(), dir.getCurPath());
}

TEST_F(QDDirLinuxTest, AccountDirectoriesUseScrubbedLowerCaseNames)
{
    QDDir_Linux dir;
    const std::string user = dir.getOSUserAppDir();
    struct Case
    {
        std::string account, dirname;
    };
    // Scrubbing comes together with lower case and underscores for spaces, so "Jane Resident"
    // gives "jane_resident". Names made of dots and slashes end up as one folder directly below
    // the user's.
    const Case cases[] = {
        {"Jane Resident", "jane_resident"},
        {"first.last", "first.last"},
        {"../../Etc", ".._.._etc"},
        {"..", "__"},
        {"a/b\n", "a_b_"},
    };
    for (const Case& c : cases)
    {
        // One object serves all cases, so each call must replace the previous account completely
        // and not append to it.
        dir.setQuarveUserDir(c.account);
        EXPECT_EQ(user + "/" + c.dirname, dir.getQuarveUserDir()) << c.account;
        dir.setPerAccountChatLogsDir(c.account);
        EXPECT_EQ(c.dirname, dir.getUserName()) << c.account;
    }

    // A new object, because the one above already carries an account name.
    QDDir_Linux fresh;
    EXPECT_EQ("undefined", fresh.getUserName());
    // With no chat root set, the per-account directory is the bare relative folder name.
    fresh.setPerAccountChatLogsDir("Jane Resident");
    EXPECT_EQ("jane_resident", fresh.getPerAccountChatLogsDir());

    {
        qdtest::LogCapture log;
        fresh.setChatLogsDir("");
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Invalid name for QDDir::setChatLogsDir"));
        EXPECT_EQ("", fresh.getChatLogsDir());
    }
    // Setting the chat root does not touch the per-account directory computed earlier. Only
    // updatePerAccountChatLogsDir() joins the two again, so it has to follow a change of the root.
    fresh.setChatLogsDir("/logs/chat/");
    EXPECT_EQ("jane_resident", fresh.getPerAccountChatLogsDir());
    fresh.updatePerAccountChatLogsDir();
    EXPECT_EQ("/logs/chat/jane_resident", fresh.getPerAccountChatLogsDir());
    EXPECT_EQ("/logs/chat/jane_resident/x", fresh.getExpandedFilename(QD_PATH_PER_ACCOUNT_CHAT_LOGS, "x"));

    fresh.setQuarveUserDir("Jane Resident");
    EXPECT_EQ(user + "/jane_resident/settings.xml",
              fresh.getExpandedFilename(QD_PATH_PER_VN_ACCOUNT, "settings.xml"));
    // The layout computes these roots; the login code creates them.
    EXPECT_FALSE(fs::exists(user + "/jane_resident"));
}

TEST_F(QDDirLinuxTest, CacheLocationIsProbedAndUserFilesKept)
{
    QDDir_Linux dir;
    const std::string fallback = mHome.path(".cache/Vantomere");
    const std::string chosen = mHome.path("mycache");

    // Success means that the folder was made if needed and passed a write probe. The probe must
    // clean up after itself, hence the check for an empty folder.
    EXPECT_TRUE(dir.setCacheDir(chosen));
    EXPECT_EQ(chosen, dir.getCacheDir());
    // The argument asks for the default location, which remains available while another one is in
    // use.
    EXPECT_EQ(fallback, dir.getCacheDir(true));
    EXPECT_EQ(chosen + "/f", dir.getExpandedFilename(QD_PATH_CACHE, "f"));
    EXPECT_EQ(0700u, modeOf(chosen));
    EXPECT_TRUE(fs::is_empty(chosen));

    // A file of the user's named like the probe survives the probe.
    std::ofstream(chosen + "/temp") << "keep";
    EXPECT_TRUE(dir.setCacheDir(chosen));
    std::ifstream kept(chosen + "/temp");
    std::string contents;
    kept >> contents;
    EXPECT_EQ("keep", contents);
    // Exactly the user's file is left, so the probe neither overwrote it nor left one of its own
    // behind.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(chosen), fs::directory_iterator()));

    touch(mHome.path("plainfile"));
    // A folder cannot be made below a plain file. The failed call returns false and keeps the
    // previous choice.
    EXPECT_FALSE(dir.setCacheDir(mHome.path("plainfile/below")));
    EXPECT_EQ(chosen, dir.getCacheDir());

    // An empty name is a valid request to go back to the default.
    EXPECT_TRUE(dir.setCacheDir(""));
    EXPECT_EQ(fallback, dir.getCacheDir());

    // Without any user or cache root the cache is the relative "data".
    QDDir_Linux empty(QDDir_Linux::DEFER_ROOTS);
    EXPECT_EQ("data", empty.buildVNOSCacheDir());
}

TEST_F(QDDirLinuxTest, DumpDirectoryIsMadeOnceInsideLogs)
{
    // A child process, so that the dump directory of this run starts unset.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style runs the test program anew for the child, so the first condition sees
    // the global object as static initialisation left it. A failed expectation inside the child
    // would not reach the parent, so each check goes into one flag that becomes the exit code. The
    // first getDumpDir() call makes the directory and later calls must return the same name, which
    // ends in 36 generated characters.
    EXPECT_EXIT(
        {
            // Nothing was read from the environment during static initialisation.
            bool deferred = gDirUtilp->getOSUserAppDir().empty() && gDirUtilp->getExecutableDir().empty();
            gDirUtil.initAppDirs("Vantomere");
            bool before = gDirUtilp->dumpDirExists();
            qdtest::LogCapture log;
            const std::string dump = gDirUtilp->getDumpDir();
            const std::string prefix = gDirUtilp->getOSUserAppDir() + "/logs/dump-";
            bool ok = !before && gDirUtilp->dumpDirExists() && dump == gDirUtilp->getDumpDir() &&
                      dump.substr(0, prefix.size()) == prefix && dump.size() == prefix.size() + 36 &&
                      modeOf(dump) == 0700u &&
                      gDirUtilp->getExpandedFilename(QD_PATH_DUMP, "m") == dump + "/m" &&
                      log.contains("Invalid EQDPath value 19, '', '', 'm' => '" + dump + "/m'") && deferred;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Death tests compare a pattern with what the child writes to standard error, so fatal messages
// have to be sent there. The threadsafe style starts the program again and runs this setup in the
// child as well.
class QDDirDeathTest : public QDDirLinuxTest
{
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        qdtest::reportFatalOnStderr();
    }
};

TEST_F(QDDirDeathTest, EmptyAccountNamesAreProgrammingErrors)
{
    // An empty account name ends the program, unlike an empty chat root, which setChatLogsDir()
    // only warns about.
    QDDir_Linux dir;
    EXPECT_DEATH(dir.setQuarveUserDir(""), "NULL name for QDDir::setQuarveUserDir");
    EXPECT_DEATH(dir.setPerAccountChatLogsDir(""), "NULL name for QDDir::setPerAccountChatLogsDir");
}

TEST_F(QDDirDeathTest, DumpDirectoryThatCannotBeMadeIsFatal)
{
    // The child runs this test afresh, in a temporary home of its own.
    const std::string logs = "/\\.local/share/Vantomere/logs/dump-";
    // initAppDirs() makes the logs folder, so it can be removed only afterwards. Without that
    // parent, the dump directory cannot be created.
    EXPECT_DEATH(
        {
            gDirUtil.initAppDirs("Vantomere");
            fs::remove_all(gDirUtil.getOSUserAppDir() + "/logs");
            gDirUtilp->getDumpDir();
        },
        "Unable to create directory: .*" + logs + "[-0-9a-f]{36}");
    // A plain file now takes the place of the folder, so the path fails earlier, when it is
    // examined: 20 is ENOTDIR on Linux.
    EXPECT_DEATH(
        {
            gDirUtil.initAppDirs("Vantomere");
            fs::remove_all(gDirUtil.getOSUserAppDir() + "/logs");
            touch(gDirUtil.getOSUserAppDir() + "/logs");
            gDirUtilp->getDumpDir();
        },
        "Unable to stat: .*" + logs + "[-0-9a-f]{36} errno = 20");
}

// Installed skins under <ro>/skins, the user's under <user>/skins.
class QDDirSkinsTest : public QDDirLinuxTest
{
protected:
    // Plants copies that differ by skin, language and owner, so that each search has a distinct
    // answer. "widgets" has en-us but no en, and "plain" has a French folder but no base language
    // one.
    void SetUp() override
    {
        mDir.initAppDirs("Vantomere", mHome.path("ro"));
        mSkins = mHome.path("ro/skins");
        mUserSkins = mDir.getOSUserAppDir() + "/skins";
        for (const std::string& file :
             {mSkins + "/default/xui/en/panel.xml", mSkins + "/default/xui/en/both.xml",
              mSkins + "/default/xui/fr/fr_only.xml", mSkins + "/dark/xui/fr/both.xml",
              mUserSkins + "/dark/xui/en/both.xml", mSkins + "/default/textures/t.png",
              mSkins + "/dark/textures/t.png", mSkins + "/default/widgets/en-us/w.xml",
              mSkins + "/default/widgets/fr/w.xml", mSkins + "/default/plain/p.xml",
              mSkins + "/default/plain/fr/p.xml", mSkins + "/default/colors.xml"})
        {
            touch(file);
        }
    }

    // Constructed after the base class part of the fixture, so it already sees the environment
    // that part has set up.
    QDDir_Linux mDir;
    std::string mSkins;
    std::string mUserSkins;
};

TEST_F(QDDirSkinsTest, SearchListRunsFromInstalledDefaultToUserSkin)
{
    mDir.setSkinFolder("dark", "fr");
    EXPECT_EQ("dark", mDir.getSkinFolder());
    EXPECT_EQ("fr", mDir.getLanguage());
    EXPECT_EQ(mSkins + "/dark", mDir.getSkinDir());
    EXPECT_EQ(mSkins + "/default", mDir.getDefaultSkinDir());
    EXPECT_EQ(mUserSkins + "/dark", mDir.getUserSkinDir());
    EXPECT_EQ(mUserSkins + "/default", mDir.getUserDefaultSkinDir());
    // The order is part of the contract: installed before user, and default before current within
    // each. Later entries take precedence.
    EXPECT_EQ((std::vector<std::string>{mSkins + "/default", mSkins + "/dark", mUserSkins + "/default",
                                        mUserSkins + "/dark"}),
              mDir.getSearchSkinDirs());

    qdtest::LogCapture log;
    mDir.setSkinFolder("default", "en");
    // When the current skin is the default one, the four candidates shrink to two, and no folder
    // is searched twice.
    EXPECT_EQ((std::vector<std::string>{mSkins + "/default", mUserSkins + "/default"}),
              mDir.getSearchSkinDirs());
    EXPECT_EQ(2u, log.count("search skin: '"));

    // Names from settings cannot climb out of the skin roots.
    mDir.setSkinFolder("../../etc", "../fr");
    EXPECT_EQ(mSkins + "/.._.._etc", mDir.getSkinDir());
    EXPECT_EQ(".._fr", mDir.getLanguage());
}

TEST_F(QDDirSkinsTest, FindsCopiesByConstraintAndLanguage)
{
    mDir.setSkinFolder("dark", "fr");
    using V = std::vector<std::string>;
    struct Case
    {
        std::string subdir, file;
        QDDir::ESkinConstraint constraint;
        V expected;
    };
    // CURRENT_SKIN keeps the last copy per language, ALL_SKINS every copy in search order. For
    // both.xml the English copies lie in the installed default and the user's dark skin, so
    // CURRENT_SKIN takes the user's, then adds the French one from the installed dark skin.
    const Case cases[] = {
        // The user's current skin beats the installed one in the base
        // language; the current language's copy comes after.
        {"xui", "both.xml", QDDir::CURRENT_SKIN,
         V{mUserSkins + "/dark/xui/en/both.xml", mSkins + "/dark/xui/fr/both.xml"}},
        {"xui", "both.xml", QDDir::ALL_SKINS,
         V{mSkins + "/default/xui/en/both.xml", mSkins + "/dark/xui/fr/both.xml",
           mUserSkins + "/dark/xui/en/both.xml"}},
        {"xui", "fr_only.xml", QDDir::CURRENT_SKIN, V{mSkins + "/default/xui/fr/fr_only.xml"}},
        {"xui", "panel.xml", QDDir::CURRENT_SKIN, V{mSkins + "/default/xui/en/panel.xml"}},
        {"xui", "absent.xml", QDDir::ALL_SKINS, V{}},
        // Textures and the skin top are never localised.
        {"textures", "t.png", QDDir::CURRENT_SKIN, V{mSkins + "/dark/textures/t.png"}},
        {"textures", "t.png", QDDir::ALL_SKINS,
         V{mSkins + "/default/textures/t.png", mSkins + "/dark/textures/t.png"}},
        {"", "colors.xml", QDDir::CURRENT_SKIN, V{mSkins + "/default/colors.xml"}},
        // en-us stands in for a missing en.
        {"widgets", "w.xml", QDDir::ALL_SKINS,
         V{mSkins + "/default/widgets/en-us/w.xml", mSkins + "/default/widgets/fr/w.xml"}},
        // No base language: language folders are not searched at all.
        {"plain", "p.xml", QDDir::ALL_SKINS, V{mSkins + "/default/plain/p.xml"}},
    };
    for (const Case& c : cases)
    {
        const V found = mDir.findSkinnedFilenames(c.subdir, c.file, c.constraint);
        EXPECT_EQ(c.expected, found) << c.subdir << "/" << c.file << " " << c.constraint;
        // The single-name calls are the two ends of the list: the last entry is the most specific
        // copy, the first the one in the base language if there is any. Both return an empty
        // string when nothing is found.
        EXPECT_EQ(c.expected.empty() ? "" : c.expected.back(),
                  mDir.findSkinnedFilename(c.subdir, c.file, c.constraint));
        EXPECT_EQ(c.expected.empty() ? "" : c.expected.front(),
                  mDir.findSkinnedFilenameBaseLang(c.subdir, c.file, c.constraint));
    }

    // With the base language current, only one language folder is searched.
    mDir.setSkinFolder("dark", "en");
    // The French folders drop out, so a file that exists only in French is no longer found.
    EXPECT_EQ(V{mUserSkins + "/dark/xui/en/both.xml"}, mDir.findSkinnedFilenames("xui", "both.xml"));
    EXPECT_EQ(V{}, mDir.findSkinnedFilenames("xui", "fr_only.xml"));
}

TEST_F(QDDirSkinsTest, RelativeFileNamesAreRefused)
{
    mDir.setSkinFolder("dark", "fr");
    // Two dots in a row are refused anywhere in the name, even in the harmless looking "a..b.xml",
    // and the search returns nothing instead of trying a cleaned name.
    for (const std::string name : {"../x.xml", "a..b.xml", "../../../etc/passwd"})
    {
        qdtest::LogCapture log;
        EXPECT_EQ(std::vector<std::string>{}, mDir.findSkinnedFilenames("xui", name, QDDir::ALL_SKINS))
            << name;
        EXPECT_EQ(1u, warnings(log));
        EXPECT_TRUE(
            log.contains(QDError::LEVEL_WARN, "Ignoring potentially relative filename '" + name + "'"));
    }
}

} // namespace
