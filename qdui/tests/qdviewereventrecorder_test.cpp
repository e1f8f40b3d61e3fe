/*
 * Drives the event recorder and the UI usage counters, then inspects what they stored. Recorder
 * tests work in a temporary home: events go in through the recorder or through view character
 * handling, and the log is parsed back into records once logging is off. The usage test needs no
 * files and compares the nested report with the calls made. Both subjects are singletons, so each
 * test has to leave them without state for the next.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qdcontrol.h"
#include "qddir.h"
#include "qdsdserialize.h"
#include "qdtemphome.h"
#include "qduiusage.h"
#include "qdview.h"
#include "qdviewereventrecorder.h"

namespace
{
// Expects one notation-serialised record per line, with the line length as the parser's size
// limit. A file that can't be opened gives an empty list, so callers assert the record count
// before indexing.
std::vector<QDSD> readRecords(const std::string& filename)
{
    std::vector<QDSD> records;
    std::ifstream in(filename);
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream stream(line);
        QDSD record;
        QDSDSerialize::fromNotation(record, stream, line.size());
        records.push_back(record);
    }
    return records;
}

// Accepts every character it is offered, so whether the character gets logged depends only on the
// secret flag.
class Typing : public QDView
{
public:
    Typing(const std::string& name, bool secret) : QDView(params(name)), mSecret(secret) {}
    bool handleUnicodeCharHere(std::uint32_t) override { return true; }
    bool isSecretTextInput() const override { return mSecret; }

private:
    static Params params(const std::string& name)
    {
        Params p;
        p.name = name;
        p.rect = QDRectBase<int>(0, 10, 10, 0);
        return p;
    }
    bool mSecret;
};

class QDViewerEventRecorderTest : public qdtest::TempHomeFileTest
{
protected:
    void SetUp() override
    {
        gDirUtilp->initAppDirs("Vantomere", path("app"));
        // An empty file name yields the log directory itself, which must exist before a test
        // writes an earlier log into it.
        mLogs = gDirUtilp->getExpandedFilename(QD_PATH_LOGS, "");
        std::filesystem::create_directories(mLogs);
    }
    // Dropping the singleton lets the next test's createInstance start afresh instead of
    // inheriting logging state.
    void TearDown() override { QDViewerEventRecorder::deleteSingleton(); }

    std::string mLogs;
};
} // namespace

TEST_F(QDViewerEventRecorderTest, RecordsOneLinePerEventAndRotatesTheOldLog)
{
    const std::string current = mLogs + "/Vantomere_Events_log.qdsd";
    const std::string old = mLogs + "/Vantomere_Events_log.old";
    {
        // The temporary stream closes at the end of this statement, so the old log is complete on
        // disk before the recorder moves it.
        std::ofstream(current) << "previous\n";
    }
    QDViewerEventRecorder* recorder = QDViewerEventRecorder::createInstance();
    EXPECT_TRUE(std::filesystem::exists(old));
    EXPECT_FALSE(std::filesystem::exists(current));

    // Events sent before logging is switched on are dropped and don't even create the file.
    recorder->logKeyEvent(KEY_RETURN, 0x5);
    recorder->logMouseEvent("down", "Left");
    EXPECT_FALSE(std::filesystem::exists(current));

    recorder->setEventLoggingOn();
    // The first update wins until an event is logged: the later call for the parent "/panel"
    // replaces neither the path nor local_x 3.
    recorder->updateMouseEventInfo(3, 4, -55, -55, "/panel/button");
    recorder->updateMouseEventInfo(30, 40, -55, -55, "/panel");
    recorder->setMouseGlobalCoords(100, 200);
    recorder->logMouseEvent("down", "Left");
    // Logging the first event used up the stored path, and local coordinates of -1 are left out,
    // so the second record has neither field.
    recorder->setMouseLocalCoords(-1, -1);
    recorder->logMouseEvent("up", "Left");
    recorder->logKeyEvent('A', 0x5);
    recorder->logKeyEvent('A', 0);
    recorder->logVisibilityChange("/p", "p", true, "widget");
    recorder->setEventLoggingOff();

    const std::vector<QDSD> records = readRecords(current);
    // Two mouse events, two key events and one visibility change make five; the two calls before
    // logging was enabled add nothing.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0]["event"].asString(), "mousedown");
    EXPECT_EQ(records[0]["path"].asString(), "/panel/button");
    EXPECT_EQ(records[0]["local_x"].asInteger(), 3);
    EXPECT_EQ(records[0]["global_y"].asInteger(), 200);
    EXPECT_FALSE(records[1].has("local_x"));
    EXPECT_FALSE(records[1].has("path"));
    EXPECT_EQ(records[2]["keys"].asString(), "A");
    ASSERT_EQ(records[2]["mask"].size(), 2);
    EXPECT_EQ(records[2]["mask"][1].asString(), "SHIFT");
    EXPECT_EQ(records[3]["mask"].size(), 0);
    EXPECT_TRUE(records[4]["visibility"].asBoolean());
}

TEST_F(QDViewerEventRecorderTest, TypedTextOfSecretFieldsIsNeverRecorded)
{
    QDViewerEventRecorder* recorder = QDViewerEventRecorder::createInstance();
    recorder->setEventLoggingOn();
    QDView::Params root_params;
    root_params.name = "root";
    QDView root(root_params);
    Typing* plain = new Typing("plain", false);
    Typing* password = new Typing("password", true);
    // The children belong to root once added, so they aren't deleted here.
    root.addChild(plain);
    root.addChild(password);

    EXPECT_TRUE(plain->handleUnicodeChar('a', false));
    EXPECT_TRUE(password->handleUnicodeChar('s', false));
    // Sent from the parent, the character reaches password first, because the child added last is
    // in front. If plain took it instead, a second record would appear and the count below would
    // fail.
    EXPECT_TRUE(root.handleUnicodeChar('t', true));
    recorder->setEventLoggingOff();

    const std::vector<QDSD> records = readRecords(recorder->getLogFilename());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["char"].asString(), "a");
}

TEST_F(QDViewerEventRecorderTest, PlaybackRunsTheCommandWithoutAShell)
{
    QDViewerEventRecorder* recorder = QDViewerEventRecorder::createInstance();
    QDControlGroup group("RecorderTest");
    const std::string marker = path("shell_ran");
    // A shell would end the first command at the semicolon and then run touch. Without one, the
    // semicolon is ordinary argument text and the marker file isn't created.
    group.declareQDSD("ZuruPlaybackEventsCommand", QDSD("/bin/true; touch " + marker), "",
                      QDControlVariable::PERSIST_NO);
    recorder->setConfigGroup(&group);
    recorder->playbackRecording();
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(QDUIUsageTest, CountsAndReportShape)
{
    QDUIUsage& usage = *QDUIUsage::getInstance();
    usage.clear();
    EXPECT_TRUE(usage.asQDSD().isUndefined());
    // Dots and spaces become underscores in command keys, so both spellings count under
    // Avatar_Fly_now and give 2.
    usage.logCommand("Avatar.Fly now");
    usage.logCommand("Avatar_Fly_now");
    usage.logControl("/floater_a/panel/button");
    usage.logControl("/floater_b/panel/button");
    usage.logControl("/floater_b/panel/button");
    usage.logControl("single");
    usage.logFloater("inventory");
    const QDSD report = usage.asQDSD();
    EXPECT_EQ(report["commands"]["Avatar_Fly_now"].asInteger(), 2);
    // The floater name is not part of the control key, so both floaters share panel/button. The
    // three calls are reported as 2, not as a sum of 3.
    EXPECT_EQ(report["controls"]["panel"]["button"].asInteger(), 2);
    EXPECT_EQ(report["controls"]["single"].asInteger(), 1);
    EXPECT_EQ(report["floaters"]["inventory"].asInteger(), 1);
    // A category with no logged entries is left out of the report rather than added empty.
    EXPECT_FALSE(report.has("panels"));

    QDSD nested;
    // Empty path parts are kept as keys: the leading slash and the double slash each give one, so
    // "/A//B" nests four levels deep.
    QDUIUsage::setQDSDPath(nested, "/A//B", 4, QDSD(1));
    EXPECT_EQ(nested[""]["A"][""]["B"].asInteger(), 1);
    usage.clear();
    EXPECT_TRUE(usage.asQDSD().isUndefined());
}
