/*
 * Checks what steers logging from outside the statements: level names, structured configuration,
 * the call stack trail, the control file and the choice of a stderr recorder. Configurations are
 * applied to the global settings, and their effect is read from the maps or from captured
 * messages. The control file tests run the application's set-up in temporary directories, rewrite
 * the file, move a fake clock and run the timers, so a reload happens without real waiting. The
 * fixtures reset the settings because all of this is shared by the process.
 */
#include "qderrorcontrol.h"
#include "qderrorinternal.h"
#include "qderrorrecorders.h"
#include "qdeventtimer.h"
#include "qdframetimer.h"
#include "qdlogcapture.h"
#include "qdsd.h"
#include "qdtemphome.h"
#include "qdtimer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <cstdio>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

using QDErrorInternal::Globals;

namespace
{
class QDErrorControlTest : public ::testing::Test
{
protected:
    void SetUp() override { QDError::resetSettings(); }
    void TearDown() override { QDError::resetSettings(); }

    QDErrorInternal::SettingsConfigPtr settings() { return Globals::getInstance().getSettingsConfig(); }
};

// One statement for each of three levels under one tag, so the messages that come through show
// where the threshold lies.
void cleanupStatement()
{
    QD_LOG_DEBUG("Cleanup") << "cleanup debug";
    QD_LOG_INFO("Cleanup") << "cleanup info";
    QD_LOG_WARN("Cleanup") << "cleanup warn";
}

class Loader
{
    QD_LOG_CLASS(Loader);

public:
    void load() { QD_LOG_INFO() << "loader info"; }
};

// Builds one element of the settings array: a level and, under the kind given, the names it
// applies to.
QDSD levelEntry(const char* level, const char* kind, const QDSD& names)
{
    return qdsd::map("level", level, kind, names);
}
} // namespace

TEST_F(QDErrorControlTest, DecodesLevelNamesInAnyCase)
{
    // ALL is a second name for DEBUG. None of these names may cause a warning, which the empty
    // capture confirms.
    const std::pair<const char*, QDError::ELevel> known[] = {
        {"ALL", QDError::LEVEL_DEBUG},  {"debug", QDError::LEVEL_DEBUG}, {"Info", QDError::LEVEL_INFO},
        {"wArN", QDError::LEVEL_WARN},  {"ERROR", QDError::LEVEL_ERROR}, {"none", QDError::LEVEL_NONE}};
    qdtest::LogCapture capture;
    for (const auto& [name, level] : known)
        EXPECT_EQ(QDError::decodeLevel(name), level) << name;
    EXPECT_EQ(capture.size(), 0u);

    // The accepted word is warn, so the longer form falls back to INFO. The complaint quotes the
    // name in capitals whatever the input's case.
    EXPECT_EQ(QDError::decodeLevel("warning"), QDError::LEVEL_INFO);
    EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN, "unrecognized logging level: 'WARNING'"));
    EXPECT_EQ(QDError::decodeLevel(""), QDError::LEVEL_INFO);
    EXPECT_TRUE(capture.contains("unrecognized logging level: ''"));
}

TEST_F(QDErrorControlTest, TagLevelSilencesLowerStatements)
{
    QDError::configure(qdsd::map("default-level", "debug", "settings",
                                 qdsd::array(levelEntry("warn", "tags", qdsd::array("Cleanup")))));
    qdtest::LogCapture capture;
    cleanupStatement();
    // The default of debug would let all three through; the level of the tag overrides it and
    // drops the debug and info messages.
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"cleanup warn"});
    EXPECT_TRUE(debugLoggingEnabled("Cleanup"));
    EXPECT_FALSE(debugLoggingEnabled("Other"));
}

TEST_F(QDErrorControlTest, ConfigureFillsEveryMapAndLaterEntriesWin)
{
    // A leftover repetition count, planted to show that configuring clears the counters.
    settings()->mUniqueLogMessages["old"] = 3;
    // Function g appears first with warn and then with error, and ends up at ERROR. The second
    // entry fills all four maps at once. The empty map and the plain string at the end carry no
    // usable entry and leave nothing behind.
    QDSD entries = qdsd::array(levelEntry("none", "classes", qdsd::array("Loader")),
                               qdsd::map("level", "warn", "functions", qdsd::array("f", "g"), "classes",
                                         qdsd::array("C"), "files", qdsd::array("qdcommon/x.cpp"), "tags",
                                         qdsd::array("T")),
                               levelEntry("error", "functions", qdsd::array("g")), QDSD::emptyMap(), QDSD("junk"));
    QDError::configure(qdsd::map("default-level", "info", "log-always-flush", false, "enabled-log-types-mask", 8,
                                 "settings", entries));
    // Configuring changes the settings object in place: this pointer also shows the result of the
    // second call below.
    auto s = settings();
    EXPECT_EQ(s->mDefaultLevel, QDError::LEVEL_INFO);
    EXPECT_FALSE(s->mLogAlwaysFlush);
    EXPECT_EQ(s->mEnabledLogTypesMask, 8u);
    EXPECT_EQ(s->mFunctionLevelMap, (QDErrorInternal::LevelMap{{"f", QDError::LEVEL_WARN}, {"g", QDError::LEVEL_ERROR}}));
    EXPECT_EQ(s->mClassLevelMap,
              (QDErrorInternal::LevelMap{{"Loader", QDError::LEVEL_NONE}, {"C", QDError::LEVEL_WARN}}));
    EXPECT_EQ(s->mFileLevelMap, (QDErrorInternal::LevelMap{{"qdcommon/x.cpp", QDError::LEVEL_WARN}}));
    EXPECT_EQ(s->mTagLevelMap, (QDErrorInternal::LevelMap{{"T", QDError::LEVEL_WARN}}));
    EXPECT_TRUE(s->mUniqueLogMessages.empty());

    // A second configuration replaces the maps; absent switches stay.
    QDError::configure(qdsd::map("default-level", "debug"));
    EXPECT_TRUE(s->mClassLevelMap.empty());
    EXPECT_EQ(s->mEnabledLogTypesMask, 8u);
}

TEST_F(QDErrorControlTest, ConfigurationInvalidatesDecidedStatements)
{
    // The first call logs and caches a yes. The count stays at 1 only if configuring throws that
    // decision away and the class entry then refuses the statement. The entry needs the full name,
    // with its namespace, to match.
    qdtest::LogCapture capture;
    Loader().load();
    QDError::configure(qdsd::map("default-level", "debug", "settings",
                                 qdsd::array(levelEntry("none", "classes", qdsd::array("(anonymous namespace)::Loader")))));
    Loader().load();
    EXPECT_EQ(capture.count("loader info"), 1u);
}

TEST_F(QDErrorControlTest, MissingDefaultLevelWarnsAndUsesInfo)
{
    qdtest::LogCapture capture;
    QDError::configure(qdsd::map("settings", QDSD::emptyArray()));
    EXPECT_TRUE(capture.contains("unrecognized logging level: ''"));
    EXPECT_EQ(QDError::getDefaultLevel(), QDError::LEVEL_INFO);
}

TEST_F(QDErrorControlTest, CallStackTrail)
{
    QDError::QDCallStacks::clear();
    // The 513th push drops everything recorded before it, so the trail cannot grow without limit
    // and only that last entry is left.
    for (int line = 1; line <= 513; ++line)
        QDError::QDCallStacks::push("fn", line);
    ASSERT_EQ(QDError::QDCallStacks::sBuffer.size(), 1u);
    EXPECT_EQ(QDError::QDCallStacks::sBuffer[0], "fn line 513 ");

    QDError::QDCallStacks::clear();
    QDError::QDCallStacks::push("first", 1);
    QDError::QDCallStacks::push("second", 2);
    QDError::QDCallStacks::push("third", 3);
    qdtest::LogCapture capture;
    QDError::QDCallStacks::print();
    // Entries print newest first, between two banner lines.
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{" ************* PRINT OUT QD CALL STACKS ************* ",
                                                             "third line 3 ", "second line 2 ", "first line 1 ",
                                                             " *************** END OF QD CALL STACKS *************** "}));
    capture.clear();
    // Printing empties the trail, and an empty trail prints nothing, not even the banners.
    QDError::QDCallStacks::print();
    EXPECT_EQ(capture.size(), 0u);
}

namespace
{
// The time in microseconds, so the 6000000 added by nextCheck is six seconds.
std::uint64_t gNow = 0;
std::uint64_t testClock()
{
    return gNow;
}

// Runs the application's logging set-up in a temporary home, with a clock the
// test moves to make the control file's timer fire.
class LogControlFileTest : public qdtest::TempHomeTest
{
protected:
    void SetUp() override
    {
        gNow = 2000000000000000ull;
        // The clock must be in place before the frame time is refreshed, or the first frame would
        // be taken from another clock than the later ones.
        gClockCountFunction = &testClock;
        QDFrameTimer::updateFrameTime();
        mUserDir = mHome.path("user");
        mAppDir = mHome.path("app");
        std::filesystem::create_directories(mUserDir);
        std::filesystem::create_directories(mAppDir);
        mControl = mAppDir + "/logcontrol.xml";
    }
    void TearDown() override
    {
        QDError::resetSettings();
        // The pointer is global and would otherwise go on serving the test clock to later tests.
        gClockCountFunction = nullptr;
    }

    // Writes the file with a modification time some seconds into the future,
    // so that every rewrite is strictly newer.
    void write(const std::string& path, const std::string& text)
    {
        // The temporary stream closes at the end of this statement, so the text is written before
        // the time is stamped. In the other order the write would replace the stamp.
        std::ofstream(path) << text;
        struct timeval times[2] = {{mStamp, 0}, {mStamp, 0}};
        // Ten seconds per write keep the stamps apart even when two writes fall within the same
        // real second.
        mStamp += 10;
        utimes(path.c_str(), times);
    }

    // Lets five seconds and more pass and runs one frame's timers.
    void nextCheck()
    {
        gNow += 6000000;
        // Refreshed after the clock moves and before the timers run, so that they see the six
        // seconds as passed.
        QDFrameTimer::updateFrameTime();
        QDEventTimer::updateClass();
    }

    std::string mUserDir, mAppDir, mControl;
    time_t mStamp = time(nullptr) + 100;
};

// The two files differ only in their default level, so reading that level back tells which one is
// in force.
const char* const kWarnOnly = "<qdsd><map><key>default-level</key><string>WARN</string></map></qdsd>";
const char* const kDebug = "<qdsd><map><key>default-level</key><string>DEBUG</string></map></qdsd>";
} // namespace

TEST_F(LogControlFileTest, ReloadsWhenTheFileChanges)
{
    write(mControl, kDebug);
    QDError::initForApplication(mUserDir, mAppDir, false);
    EXPECT_EQ(QDError::getDefaultLevel(), QDError::LEVEL_DEBUG);

    qdtest::LogCapture capture;
    write(mControl, kWarnOnly);
    nextCheck();
    EXPECT_EQ(QDError::getDefaultLevel(), QDError::LEVEL_WARN);
    // The announcement is decided against the new configuration.
    EXPECT_FALSE(capture.contains("logging reconfigured from"));

    // Back at DEBUG, the INFO announcement passes the filter that refused it under WARN.
    write(mControl, kDebug);
    nextCheck();
    EXPECT_TRUE(capture.contains(QDError::LEVEL_INFO, "logging reconfigured from " + mControl));
}

TEST_F(LogControlFileTest, BadFilesLeaveTheConfigurationAndWarnAtEachCheck)
{
    write(mControl, kDebug);
    QDError::initForApplication(mUserDir, mAppDir, false);
    qdtest::LogCapture capture;

    write(mControl, "");
    nextCheck();
    EXPECT_TRUE(capture.contains(
        QDError::LEVEL_WARN, mControl + " missing, ill-formed, or simply undefined content; not changing configuration"));
    // The file has not changed since the last check, yet the warning comes again: a failed read is
    // not remembered as done.
    nextCheck();
    EXPECT_EQ(capture.count("missing, ill-formed"), 2u);

    // The closing tags of the map and the document are missing, so the parser fails. That has its
    // own message and does not add to the count of the other.
    write(mControl, "<qdsd><map><key>default-level</key><string>WARN</string>");
    nextCheck();
    EXPECT_TRUE(capture.contains(mControl + " parcing error; not changing configuration"));

    // This parses, but holds a string where a map is needed, so it brings the first kind of
    // warning: two before and this one make three.
    write(mControl, "<qdsd><string>text</string></qdsd>");
    nextCheck();
    EXPECT_EQ(capture.count("missing, ill-formed"), 3u);
    EXPECT_EQ(QDError::getDefaultLevel(), QDError::LEVEL_DEBUG);
}

TEST_F(LogControlFileTest, DeveloperFileTakesPrecedence)
{
    write(mControl, kDebug);
    // Both files exist and disagree, so WARN can only have come from the one in the user
    // directory.
    write(mUserDir + "/logcontrol-dev.xml", kWarnOnly);
    QDError::initForApplication(mUserDir, mAppDir, false);
    EXPECT_EQ(QDError::getDefaultLevel(), QDError::LEVEL_WARN);
}

TEST_F(LogControlFileTest, MissingFileKeepsDefaultsAndUtcTime)
{
    QDError::initForApplication(mUserDir, mAppDir, false);
    auto settings = Globals::getInstance().getSettingsConfig();
    EXPECT_EQ(settings->mDefaultLevel, QDError::LEVEL_INFO);
    EXPECT_EQ(settings->mEnabledLogTypesMask, 0xFFFFFFFFu);
    EXPECT_TRUE(settings->mLogAlwaysFlush);
    ASSERT_NE(settings->mTimeFunction, nullptr);
    // Twenty characters is the length of a UTC time such as 1970-01-01T00:00:00Z.
    EXPECT_EQ(settings->mTimeFunction().size(), 20u);
}

namespace
{
// Points descriptor 2 at another descriptor while the object lives.
class StderrRedirect
{
public:
    // Keeps a duplicate of the old descriptor 2 for the destructor. The flush sends text that is
    // already buffered to the old target before the switch.
    explicit StderrRedirect(int fd) : mSaved(dup(STDERR_FILENO))
    {
        std::fflush(stderr);
        dup2(fd, STDERR_FILENO);
    }
    // Flushes while descriptor 2 still points at the temporary target, then restores it and closes
    // the duplicate, which would leak otherwise.
    ~StderrRedirect()
    {
        std::fflush(stderr);
        dup2(mSaved, STDERR_FILENO);
        close(mSaved);
    }

private:
    int mSaved;
};

// The output is written only when a recorder is found, and the last one wins. With none, the
// caller's value stays as it was.
int stderrRecorders(bool* usesANSI)
{
    int count = 0;
    for (const auto& recorder : Globals::getInstance().getSettingsConfig()->mRecorders)
    {
        if (auto toStderr = boost::dynamic_pointer_cast<QDError::RecordToStderr>(recorder))
        {
            ++count;
            *usesANSI = toStderr->usesANSI();
        }
    }
    return count;
}
} // namespace

TEST_F(LogControlFileTest, StderrRecorderOnlyForTerminalsAndPipes)
{
    // Starts as true, so the last check passes only if a recorder really reported false.
    bool usesANSI = true;
    {
        int file = open(mHome.path("stderr.txt").c_str(), O_CREAT | O_WRONLY, 0600);
        StderrRedirect redirect(file);
        QDError::initForApplication(mUserDir, mAppDir, true);
        // Closing this descriptor does not disturb the redirect, since descriptor 2 is a duplicate
        // that stays open by itself.
        close(file);
    }
    EXPECT_EQ(stderrRecorders(&usesANSI), 0);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int pipeRecorders = 0;
    {
        StderrRedirect redirect(fds[1]);
        QDError::initForApplication(mUserDir, mAppDir, true);
        // Counted before the reset clears the settings, and both happen while descriptor 2 is
        // still the pipe.
        pipeRecorders = stderrRecorders(&usesANSI);
        QDError::resetSettings();
    }
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(pipeRecorders, 1);
    // A pipe is not a terminal: no colours.
    EXPECT_FALSE(usesANSI);
}
