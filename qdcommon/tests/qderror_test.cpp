/*
 * Checks the path of a log statement: its call site is filtered against the settings, the decision
 * is cached, the line is assembled and each recorder gets it with the fields it asked for.
 * Recorders that keep lines in memory are added to the global settings and read back after the
 * statements have run. Because those settings are shared by the whole process, the fixture resets
 * them around each test. Call sites built by hand test the filter and the flush without the
 * logging macros. Errors that end the process run in child processes.
 */
#include "qderror.h"
#include "qderrorcontrol.h"
#include "qderrorinternal.h"
#include "qdlogcapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using QDErrorInternal::Globals;
using QDErrorInternal::SettingsConfigPtr;

namespace
{
// Records lines, showing the fields chosen by the test.
class ListRecorder : public QDError::Recorder
{
public:
    // Sets the inherited flags that say which fields this recorder wants to see. Location is the
    // exception for errors, which carry it even when the flag is false.
    ListRecorder(bool time, bool tags, bool level, bool location, bool function, bool multiline)
    {
        mWantsTime = time;
        mWantsTags = tags;
        mWantsLevel = level;
        mWantsLocation = location;
        mWantsFunction = function;
        mWantsMultiline = multiline;
    }
    // Appends to both vectors, so the same index in each describes the same message.
    void recordMessage(QDError::ELevel level, const std::string& line) override
    {
        mLevels.push_back(level);
        mLines.push_back(line);
    }

    std::vector<QDError::ELevel> mLevels;
    std::vector<std::string> mLines;
};

// A constant time text lets a test compare a whole line exactly.
std::string fixedTime()
{
    return "T";
}

class QDErrorTest : public ::testing::Test
{
protected:
    // Levels or recorders left over from one test would change what the next one logs, hence a
    // reset on both sides.
    void SetUp() override { QDError::resetSettings(); }
    void TearDown() override { QDError::resetSettings(); }

    // Fetches the settings anew on each call, so no test has to carry a pointer across a reset.
    SettingsConfigPtr settings() { return Globals::getInstance().getSettingsConfig(); }

    // The returned pointer and the one in the settings share one object, so the test sees lines as
    // soon as they are recorded.
    boost::shared_ptr<ListRecorder> addList(bool time, bool tags, bool level, bool location, bool function,
                                            bool multiline)
    {
        boost::shared_ptr<ListRecorder> recorder(new ListRecorder(time, tags, level, location, function, multiline));
        QDError::addRecorder(recorder);
        return recorder;
    }

    // Uses the same abbreviation as the log line, so the expected text does not depend on where
    // the sources are built.
    std::string here(int line) { return QDError::abbreviateFile(__FILE__) + "(" + std::to_string(line) + ")"; }
};

class Widget
{
    QD_LOG_CLASS(Widget);

public:
    void speak() { QD_LOG_INFO("A", "B") << "widget " << 7; }
};

class Gadget : public Widget
{
public:
    void hum() { QD_LOG_INFO() << "gadget"; }
};

int gEvaluations = 0;
// Its side effect shows whether the operands of a log statement were evaluated.
int countEvaluation()
{
    return ++gEvaluations;
}

// Two separate statements with one text, to show that repetitions are counted by text and not by
// statement.
void logTwoOnce(const std::string& text)
{
    QD_LOG_INFO_ONCE() << text;
    QD_LOG_WARN_ONCE() << text;
}
} // namespace

TEST_F(QDErrorTest, LineCarriesEveryFieldInOrder)
{
    auto all = addList(true, true, true, true, true, false);
    settings()->mTimeFunction = &fixedTime;
    // The warning must stay on the very next line, since its expected location is worked out from
    // this one.
    int line = __LINE__ + 1;
    QD_LOG_WARN() << "plain " << 42;
    Widget().speak();
    Gadget().hum();

    ASSERT_EQ(all->mLines.size(), 3u);
    // Each field is followed by one space and the colon comes after the last. A statement without
    // tags shows a lone #, while tags A and B give #A#B#.
    EXPECT_EQ(all->mLines[0], "T WARNING # " + here(line) + " TestBody : plain 42");
    EXPECT_EQ(all->mLevels[0], QDError::LEVEL_WARN);
    EXPECT_NE(all->mLines[1].find(" INFO #A#B# "), std::string::npos);
    EXPECT_NE(all->mLines[1].find(" (anonymous namespace)::Widget::speak : widget 7"), std::string::npos);
    // A derived class without its own declaration logs under its base's name.
    EXPECT_NE(all->mLines[2].find(" (anonymous namespace)::Widget::hum : gadget"), std::string::npos);
}

TEST_F(QDErrorTest, HiddenFieldsStillGetTheirSeparators)
{
    auto bare = addList(false, false, false, false, false, false);
    auto noTime = addList(true, true, true, true, true, false);
    QD_LOG_INFO("T1") << "msg";
    ASSERT_EQ(bare->mLines.size(), 1u);
    // The five hidden fields, time, level, tags, location and function, leave five spaces before
    // the colon.
    EXPECT_EQ(bare->mLines[0], "     : msg");
    // Without a time function no time is printed, only its separator.
    EXPECT_EQ(noTime->mLines[0].rfind(" INFO #T1# ", 0), 0u);
}

TEST_F(QDErrorTest, MessagesAreEscapedUnlessMultiline)
{
    auto single = addList(false, false, false, false, false, false);
    auto multi = addList(false, false, false, false, false, true);
    // The single-line form writes newline, carriage return and backslash as two characters each,
    // so a message stays on one line. Doubling the backslash keeps a real one apart from an
    // escape.
    QD_LOG_INFO() << "a\nb\rc\\d";
    ASSERT_EQ(single->mLines.size(), 1u);
    EXPECT_EQ(single->mLines[0], "     : a\\nb\\rc\\\\d");
    EXPECT_EQ(multi->mLines[0], "     : a\nb\rc\\d");
}

TEST_F(QDErrorTest, ErrorLineAlwaysCarriesLocationAndBecomesFatalMessage)
{
    auto bare = addList(false, false, false, false, false, false);
    std::string called;
    QDError::setFatalFunction([&called](const std::string& message) { called = message; });
    // A site built by hand lets the test call flush directly; the error macro would go on to end
    // the process.
    QDError::CallSite site(QDError::LEVEL_ERROR, "/build/orvane/qdcommon/thing.cpp", 12,
                           typeid(QDError::NoClassInfo), "fn", false, {});
    std::ostringstream out;
    out << "broken";
    // flush records and reports; ending the process is the statement's part.
    QDError::Log::flush(out, site);
    ASSERT_EQ(bare->mLines.size(), 1u);
    // The three leading spaces belong to the hidden time, level and tags. Of the two after the
    // location, one closes it and the other belongs to the hidden function. The fatal message
    // below is the bare text without any fields.
    EXPECT_EQ(bare->mLines[0], "   qdcommon/thing.cpp(12)  : broken");
    EXPECT_EQ(called, "broken");
    EXPECT_EQ(QDError::getFatalMessage(), "broken");
}

TEST_F(QDErrorTest, CallSiteTexts)
{
    struct Case
    {
        QDError::ELevel level;
        std::vector<const char*> tags;
        const char* levelText;
        const char* tagText;
    };
    // The last case uses a level without a text of its own, which is shown as XXX.
    const Case cases[] = {{QDError::LEVEL_DEBUG, {}, "DEBUG", "#"},
                          {QDError::LEVEL_INFO, {"A"}, "INFO", "#A#"},
                          {QDError::LEVEL_WARN, {"A", "B"}, "WARNING", "#A#B#"},
                          {QDError::LEVEL_ERROR, {"x", "y", "z"}, "ERROR", "#x#y#z#"},
                          {QDError::ELevel(7), {}, "XXX", "#"}};
    for (const Case& c : cases)
    {
        // The tags go in as a pointer and a count, so a case without tags passes a count of zero.
        QDError::CallSite site(c.level, "x/orvane/newview/../qdui/view.cpp", 477, typeid(Widget), "paint", false,
                               c.tags.data(), c.tags.size());
        EXPECT_STREQ(site.mLevelString, c.levelText);
        EXPECT_EQ(site.mTagString, c.tagText);
        EXPECT_EQ(site.mLocationString, "qdui/view.cpp(477)");
        EXPECT_EQ(site.mFunctionString, "(anonymous namespace)::Widget::paint");
        // Building a site decides nothing; the flag is set once shouldLog has reached a decision.
        EXPECT_FALSE(site.mCached);
    }
}

TEST_F(QDErrorTest, AbbreviationAndPrefixRemoval)
{
    // Everything up to and including orvane/ is cut, and so is a newview/../ after it. A path with
    // neither is returned unchanged.
    const std::pair<const char*, const char*> paths[] = {
        {"/build/orvane/qdcommon/qderror", "qdcommon/qderror"},
        {"x/orvane/newview/../qdui/view", "qdui/view"},
        {"other/path", "other/path"},
        {"", ""}};
    for (const auto& [path, expected] : paths)
        EXPECT_EQ(QDError::abbreviateFile(path), expected) << path;

    std::string text = "one/two/one/three";
    // Only the leading one/ goes and the later one stays. The result is a new string, as the last
    // check on the argument shows.
    EXPECT_EQ(QDError::removePrefix(text, "one/"), "two/one/three");
    EXPECT_EQ(QDError::removePrefix(text, ""), text);
    EXPECT_EQ(QDError::removePrefix(text, "four"), text);
    EXPECT_EQ(text, "one/two/one/three");
}

TEST_F(QDErrorTest, DemangleFallsBackToInput)
{
    EXPECT_EQ(QDError::Log::demangle(typeid(Widget).name()), "(anonymous namespace)::Widget");
    // Text the demangler cannot read comes back as it was, so the caller has something to print
    // either way.
    EXPECT_EQ(QDError::Log::demangle("not a mangled name"), "not a mangled name");
}

TEST_F(QDErrorTest, FilterPrecedenceFunctionClassFileTags)
{
    const std::string file = "qdcommon/thing.cpp";
    const std::string function = "(anonymous namespace)::Widget::loadFile";
    const std::string className = "(anonymous namespace)::Widget";
    struct Case
    {
        const char* name;
        int functionLevel, classLevel, fileLevel, tagALevel, tagBLevel; // -1: absent
        QDError::ELevel defaultLevel;
        bool logsInfo;
    };
    // The statement under test is INFO: an entry of N or W refuses it and D lets it through. X
    // leaves the entry out of its map.
    const int N = QDError::LEVEL_NONE, D = QDError::LEVEL_DEBUG, W = QDError::LEVEL_WARN, X = -1;
    // In the first three rows the deciding map says no while everything weaker says yes, so a
    // wrong precedence flips the result. In the fourth, tags A at WARN and B at DEBUG give DEBUG,
    // and INFO passes although the default is NONE.
    const Case cases[] = {
        {"function beats class and file", N, D, D, D, D, QDError::LEVEL_DEBUG, false},
        {"class beats file", X, N, D, D, D, QDError::LEVEL_DEBUG, false},
        {"file beats tags", X, X, N, D, D, QDError::LEVEL_DEBUG, false},
        {"lowest present tag wins", X, X, X, W, D, QDError::LEVEL_NONE, true},
        {"one present tag", X, X, X, W, X, QDError::LEVEL_DEBUG, false},
        {"no tag present uses default", X, X, X, X, X, QDError::LEVEL_WARN, false},
        {"default passes", X, X, X, X, X, QDError::LEVEL_INFO, true},
    };
    for (const Case& c : cases)
    {
        QDError::resetSettings();
        SettingsConfigPtr s = settings();
        s->mDefaultLevel = c.defaultLevel;
        if (c.functionLevel >= 0)
            s->mFunctionLevelMap[function] = QDError::ELevel(c.functionLevel);
        if (c.classLevel >= 0)
            s->mClassLevelMap[className] = QDError::ELevel(c.classLevel);
        if (c.fileLevel >= 0)
            s->mFileLevelMap[file] = QDError::ELevel(c.fileLevel);
        if (c.tagALevel >= 0)
            s->mTagLevelMap["A"] = QDError::ELevel(c.tagALevel);
        if (c.tagBLevel >= 0)
            s->mTagLevelMap["B"] = QDError::ELevel(c.tagBLevel);
        // Each row needs a new site, because one that has cached its decision would answer from
        // the cache and ignore the new maps.
        QDError::CallSite site(QDError::LEVEL_INFO, "/src/orvane/qdcommon/thing.cpp", 1, typeid(Widget), "loadFile",
                               false, {"A", "B"});
        EXPECT_EQ(QDError::Log::shouldLog(site), c.logsInfo) << c.name;
        EXPECT_TRUE(site.mCached) << c.name;
        QDError::resetSettings();
    }
}

TEST_F(QDErrorTest, ClassMapMatchesNoClassInfoByName)
{
    // A site without a class is still looked up in the class map, under the demangled name of
    // NoClassInfo.
    settings()->mClassLevelMap["QDError::NoClassInfo"] = QDError::LEVEL_NONE;
    QDError::CallSite site(QDError::LEVEL_WARN, "f.cpp", 1, typeid(QDError::NoClassInfo), "free", false, {});
    EXPECT_FALSE(QDError::Log::shouldLog(site));
}

TEST_F(QDErrorTest, DecisionIsCachedUntilInvalidated)
{
    auto list = addList(false, false, false, false, false, true);
    // One statement run three times, so each run meets the decision cached by the earlier ones.
    auto statement = [] { QD_LOG_DEBUG() << "cached"; };
    statement();
    EXPECT_EQ(list->mLines.size(), 1u);

    // A map change without invalidation leaves the cached decision alone.
    settings()->mDefaultLevel = QDError::LEVEL_WARN;
    statement();
    EXPECT_EQ(list->mLines.size(), 2u);

    // The level is the one already assigned above, but the setter also discards cached decisions.
    // The next run is decided afresh and refused, so the count stays at 2.
    QDError::setDefaultLevel(QDError::LEVEL_WARN);
    statement();
    EXPECT_EQ(list->mLines.size(), 2u);
    EXPECT_EQ(QDError::getDefaultLevel(), QDError::LEVEL_WARN);
}

TEST_F(QDErrorTest, SilencedStatementsDoNotEvaluateOperands)
{
    auto list = addList(false, false, false, false, false, true);
    QDError::setDefaultLevel(QDError::LEVEL_WARN);
    gEvaluations = 0;
    // The operand is evaluated only if the statement passes the filter. At WARN the DEBUG and INFO
    // statements leave the counter at 0, and the WARN statement raises it to 1.
    QD_LOG_DEBUG() << countEvaluation();
    QD_LOG_INFO() << countEvaluation();
    EXPECT_EQ(gEvaluations, 0);
    QD_LOG_WARN() << countEvaluation();
    EXPECT_EQ(gEvaluations, 1);
    EXPECT_EQ(list->mLines.size(), 1u);

    // NONE silences ERROR too, which then neither records nor ends the process.
    QDError::setDefaultLevel(QDError::LEVEL_NONE);
    QD_LOG_ERROR() << countEvaluation();
    EXPECT_EQ(gEvaluations, 1);
    EXPECT_EQ(list->mLines.size(), 1u);
}

TEST_F(QDErrorTest, StatementsNestInIfElse)
{
    auto list = addList(false, false, false, false, false, true);
    bool flag = false;
    // The branches have no braces on purpose of the check: the macro must act as one statement and
    // must not capture the else.
    if (flag)
        QD_LOG_INFO() << "then";
    else
        QD_LOG_INFO() << "else";
    if (!flag)
        QD_LOG_INFO() << "unbraced";
    ASSERT_EQ(list->mLines.size(), 2u);
    EXPECT_EQ(list->mLines[0], "     : else");
    EXPECT_EQ(list->mLines[1], "     : unbraced");
}

TEST_F(QDErrorTest, RunTimeLevelSelectsSite)
{
    auto list = addList(false, false, true, false, false, true);
    // Levels below DEBUG count as DEBUG, so -3 and 0 give the same level text while the message
    // keeps the number.
    for (int level : {-3, 0, 1, 2})
        QD_LOG_LEVEL(level, "Lvl") << "at " << level;
    ASSERT_EQ(list->mLines.size(), 4u);
    EXPECT_EQ(list->mLines[0], " DEBUG    : at -3");
    EXPECT_EQ(list->mLines[1], " DEBUG    : at 0");
    EXPECT_EQ(list->mLines[2], " INFO    : at 1");
    EXPECT_EQ(list->mLines[3], " WARNING    : at 2");
}

TEST_F(QDErrorTest, PrintOnceCountsRepetitions)
{
    auto list = addList(false, false, false, false, false, true);
    // Of these 120 runs the 1st, 10th, 50th and 100th print, which makes four lines.
    for (int i = 0; i < 120; ++i)
        QD_LOG_INFO_ONCE() << "repeated";
    ASSERT_EQ(list->mLines.size(), 4u);
    EXPECT_EQ(list->mLines[0], "     : ONCE: repeated");
    EXPECT_EQ(list->mLines[1], "     : ONCE (10th time seen): repeated");
    EXPECT_EQ(list->mLines[2], "     : ONCE (50th time seen): repeated");
    EXPECT_EQ(list->mLines[3], "     : ONCE (100th time seen): repeated");
    // A different statement, but with the same text, so it continues from 120. Its 80 runs are the
    // 121st to the 200th, and only the last one prints.
    for (int i = 120; i < 200; ++i)
        QD_LOG_INFO_ONCE() << "repeated";
    ASSERT_EQ(list->mLines.size(), 5u);
    EXPECT_EQ(list->mLines[4], "     : ONCE (200th time seen): repeated");
}

TEST_F(QDErrorTest, PrintOnceCounterIsSharedByText)
{
    auto list = addList(false, false, false, false, false, true);
    // The INFO statement sees the text first and prints it. The WARN statement raises the shared
    // count to 2, which is not a count that prints.
    logTwoOnce("shared text");
    ASSERT_EQ(list->mLines.size(), 1u);
    EXPECT_EQ(list->mLines[0], "     : ONCE: shared text");
    EXPECT_EQ(settings()->mUniqueLogMessages["shared text"], 2);
}

TEST_F(QDErrorTest, RemovedRecorderGetsNothing)
{
    auto list = addList(false, false, false, false, false, true);
    QD_LOG_INFO() << "first";
    QDError::removeRecorder(list);
    // Both calls must ignore an empty pointer. If one were stored, the next statement would try to
    // record through it.
    QDError::removeRecorder(QDError::RecorderPtr());
    QDError::addRecorder(QDError::RecorderPtr());
    QD_LOG_INFO() << "second";
    EXPECT_EQ(list->mLines.size(), 1u);
}

TEST_F(QDErrorTest, LogMutexHeldElsewhereDropsTheDecisionUncached)
{
    std::mutex gate;
    std::condition_variable changed;
    // The two flags form a handshake under the gate mutex: the test continues only once the log
    // mutex is taken, and the holder lets go only when told. Waiting with a predicate guards
    // against spurious wake-ups.
    bool held = false, release = false;
    std::thread holder([&] {
        QDMutex* logMutex = QDErrorInternal::getMutex<QDErrorInternal::LOG_MUTEX>();
        logMutex->lock();
        {
            std::unique_lock<std::mutex> lock(gate);
            held = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        }
        logMutex->unlock();
    });
    {
        std::unique_lock<std::mutex> lock(gate);
        changed.wait(lock, [&] { return held; });
    }
    QDError::CallSite site(QDError::LEVEL_WARN, "f.cpp", 1, typeid(QDError::NoClassInfo), "f", false, {});
    // The filter gives up instead of waiting for the mutex. A blocking lock would hang here, since
    // the holder waits for a release that is set only further down. The refusal is not cached, so
    // it lasts for this one call.
    EXPECT_FALSE(QDError::Log::shouldLog(site));
    EXPECT_FALSE(site.mCached);
    {
        std::lock_guard<std::mutex> lock(gate);
        release = true;
    }
    changed.notify_all();
    // Joining first guarantees that the log mutex is unlocked before the site is asked again.
    holder.join();
    EXPECT_TRUE(QDError::Log::shouldLog(site));
    EXPECT_TRUE(site.mCached);
}

TEST_F(QDErrorTest, LogCaptureSeesLines)
{
    qdtest::LogCapture capture;
    QD_LOG_WARN("Cap") << "captured " << 3;
    EXPECT_TRUE(capture.contains("captured 3"));
    EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN, "captured"));
    EXPECT_FALSE(capture.contains(QDError::LEVEL_INFO, "captured"));
    // The captured messages are the bare text, without level, tags or location.
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"captured 3"});
    capture.clear();
    EXPECT_EQ(capture.size(), 0u);
}

using QDErrorDeathTest = QDErrorTest;

// GoogleTest runs suites whose names end in DeathTest before the others, which is why the fixture
// gets this second name.
TEST_F(QDErrorDeathTest, ErrorEndsTheProcessAfterTheFatalFunction)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            QD_LOG_ERROR() << "cannot go on";
        },
        "fatal: cannot go on");
    // A run-time level above ERROR ends the process too, whereas levels below DEBUG are merely
    // raised to it.
    EXPECT_DEATH({ QD_LOG_LEVEL(9) << "above error"; }, "");
}

// The tag is checked before the message is reported: the fatal text names the tag rule and the
// source file, not the streamed word.
TEST_F(QDErrorDeathTest, SpaceInTagIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            QD_LOG_INFO("two words") << "never";
        },
        "fatal: Space is not allowed in a log tag at .*qderror_test.cpp");
}
