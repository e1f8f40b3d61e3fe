/*
 * Drives a minimal application object through the process-wide state of QDApp: its status and the
 * events announcing it, signals, option layers, the error thread and the crash path. Status,
 * signal flags and the error handler are static, so a test has one TestApp alive at a time and the
 * fixture puts the flags back afterwards. Ordinary signals are really raised, but take effect only
 * once processPendingSignals() runs. Fatal signals are raised by crashWith() in a child process,
 * and the parent checks how that child died and what it printed.
 */
#include "qdapp.h"

#include "qdevents.h"
#include "qdlivefile.h"
#include "qdlogcapture.h"
#include "qdsd.h"
#include "qdtemphome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{

// Smallest concrete QDApp: the overrides merely succeed, and the two extra methods give tests
// access to state inside the base class.
class TestApp : public QDApp
{
public:
    bool init() override { return true; }
    bool cleanup() override { return true; }
    bool frame() override { return true; }

    // Writes straight into one layer. getOption() prefers the lower layer index when several
    // layers hold the same name.
    void setOption(int layer, const std::string& name, const QDSD& value) { mOptions[layer][name] = value; }
    const QDErrorThread* errorThread() const { return mThreadErrorp.get(); }
};

// Records the "status" of every event posted on the "QDApp" pump.
class StatusEvents
{
public:
    StatusEvents()
    {
        mConnection =
            QDEventPumps::getInstance()->obtain("QDApp").listen("qdapp_test",
                                                                [this](const QDSD& event)
                                                                {
                                                                    mStatuses.push_back(event["status"]);
                                                                    return false;
                                                                });
    }
    // The listener holds a bare this pointer, so it must be disconnected before mStatuses is gone;
    // a later status event would otherwise write into a dead object.
    ~StatusEvents() { mConnection.disconnect(); }

    std::vector<QDSD> mStatuses;

private:
    QDBoundListener mConnection;
};

// Waits, with a generous bound against a hang, until the error thread runs.
void waitForErrorThread()
{
    // With at least 1 ms per turn, 60000 turns allow a minute or more before the check below
    // fails.
    for (int i = 0; i < 60000 && !QDApp::sErrorThreadRunning.load(); ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A failed ASSERT only leaves this helper; the calling test still runs on.
    ASSERT_TRUE(QDApp::sErrorThreadRunning.load());
}

class QDAppTest : public qdtest::TempHomeTest
{
protected:
    // These statics outlive the TestApp of the test that set them, so they are reset here; a log
    // flag or handler would otherwise carry over into the next test of the same process.
    void TearDown() override
    {
        clear_signals();
        QDApp::sLogInSignal = 0;
        QDApp::sDisableCrashlogger = 0;
        QDApp::sErrorHandler = nullptr;
    }
};

TEST_F(QDAppTest, StatusAnnouncedFromConstructionToDestruction)
{
    EXPECT_TRUE(QDApp::isStopped());
    EXPECT_FALSE(QDApp::isRunning());
    EXPECT_EQ(nullptr, QDApp::instance());

    // Listens before the application exists and outlives it, so that both the "running" of the
    // constructor and the "stopped" of the destructor are recorded.
    StatusEvents events;
    {
        TestApp app;
        EXPECT_EQ(&app, QDApp::instance());
        EXPECT_TRUE(QDApp::isRunning());
        EXPECT_FALSE(QDApp::isExiting());
        EXPECT_EQ(getpid(), QDApp::getPid());
        EXPECT_STREQ("", app.getMiniDumpFilename());

        // A status value without a name is announced as a plain integer, which the checks on the
        // second event rely on.
        QDApp::setStatus(static_cast<QDApp::EAppStatus>(7));
        QDApp::setStatus(QDApp::APP_STATUS_RUNNING);
    }
    EXPECT_TRUE(QDApp::isStopped());
    EXPECT_EQ(nullptr, QDApp::instance());

    // One event each for construction, the value 7, the return to running, and destruction.
    ASSERT_EQ(4u, events.mStatuses.size());
    EXPECT_EQ("running", events.mStatuses[0].asString());
    EXPECT_TRUE(events.mStatuses[1].isInteger());
    EXPECT_EQ(7, events.mStatuses[1].asInteger());
    EXPECT_EQ("running", events.mStatuses[2].asString());
    EXPECT_EQ("stopped", events.mStatuses[3].asString());
}

TEST_F(QDAppTest, SetQuittingOnlyFromRunning)
{
    TestApp app;
    // Created after the application, so the "running" of its constructor is not among the events
    // counted below.
    StatusEvents events;
    qdtest::LogCapture log;

    QDApp::setQuitting();
    // By now the state is no longer running, so this call neither logs nor posts: one message and
    // one event remain.
    QDApp::setQuitting();
    EXPECT_TRUE(QDApp::isQuitting());
    EXPECT_TRUE(QDApp::isExiting());
    EXPECT_EQ(1u, log.count("Setting app state to QUITTING"));
    ASSERT_EQ(1u, events.mStatuses.size());
    EXPECT_EQ("quitting", events.mStatuses[0].asString());

    QDApp::setStatus(QDApp::APP_STATUS_ERROR);
    // Quitting must not hide an error. The count of two events is "quitting" plus the error status
    // set just above.
    QDApp::setQuitting();
    EXPECT_TRUE(QDApp::isError());
    EXPECT_TRUE(QDApp::isExiting());
    EXPECT_EQ(1u, log.count("Setting app state to QUITTING"));
    EXPECT_EQ(2u, events.mStatuses.size());
}

TEST_F(QDAppTest, QuitSignalsRequestAnOrderlyQuit)
{
    for (int signum : {SIGTERM, SIGINT, SIGHUP})
    {
        // A new application in each round starts from running again, whatever the previous signal
        // left behind.
        TestApp app;
        setup_signals();
        QDApp::sLogInSignal = 1;
        qdtest::LogCapture log;

        raise(signum);
        // The handler only records the signal; the quit happens here.
        EXPECT_TRUE(QDApp::isRunning());
        QDApp::processPendingSignals();
        EXPECT_TRUE(QDApp::isQuitting()) << signum;
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN,
                                 "Signal handler - Got SIGINT, HUP, or TERM, exiting gracefully"));
        EXPECT_TRUE(
            log.contains(QDError::LEVEL_INFO, "Signal handler - Got signal " + std::to_string(signum)));

        // A fresh listener shows that a second signal, arriving while the application already
        // quits, posts no further status.
        StatusEvents events;
        raise(SIGTERM);
        QDApp::processPendingSignals();
        EXPECT_TRUE(QDApp::isQuitting());
        EXPECT_TRUE(events.mStatuses.empty());
        EXPECT_TRUE(
            log.contains(QDError::LEVEL_INFO, "Signal handler - Already trying to quit, ignoring signal!"));
        clear_signals();
    }
}

TEST_F(QDAppTest, SignalsAreLoggedOnlyWhenAsked)
{
    // sLogInSignal is deliberately not set here, so handling the signal must leave no "Signal
    // handler" message.
    TestApp app;
    setup_signals();
    qdtest::LogCapture log;
    raise(SIGPIPE);
    QDApp::processPendingSignals();
    EXPECT_FALSE(log.contains("Signal handler"));
}

TEST_F(QDAppTest, IgnoredSignalsChangeNothing)
{
    TestApp app;
    // Needed before the raises below: apart from SIGCHLD, the default action of these signals
    // would end the test process.
    setup_signals();
    QDApp::sLogInSignal = 1;
    qdtest::LogCapture log;
    for (int signum : {SIGPIPE, SIGALRM, SIGSYS, SIGUSR2, SIGCHLD})
    {
        raise(signum);
    }
    QDApp::processPendingSignals();
    EXPECT_TRUE(QDApp::isRunning());
    // SIGCHLD is missing from this list because it has a message of its own, checked after the
    // loop.
    for (int signum : {SIGPIPE, SIGALRM, SIGSYS, SIGUSR2})
    {
        EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "Signal handler - Unhandled signal " +
                                                          std::to_string(signum) + ", ignoring!"));
    }
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "Signal handler - Got SIGCHLD from "));
}

TEST_F(QDAppTest, OptionsComeFromTheFirstLayerThatDefinesThem)
{
    TestApp app;
    app.setOption(1, "both", "second layer");
    app.setOption(3, "both", "fourth layer");
    app.setOption(4, "last", 5);
    // Layers are consulted by rising index: "both" sits in layers 1 and 3 and comes from 1, while
    // "last" is found in 4 because no earlier layer holds it.
    EXPECT_EQ("second layer", app.getOption("both").asString());
    EXPECT_EQ(5, app.getOption("last").asInteger());
    EXPECT_FALSE(app.getOption("nowhere").isDefined());
}

TEST_F(QDAppTest, DebugFileNamesAreConcatenated)
{
    TestApp app;
    // The directory is put in front of the file name with no separator added, so a caller who
    // wants a file inside the directory must pass the trailing slash.
    app.setDebugFileNames("/logs/");
    EXPECT_EQ("/logs/static_debug_info.log", app.getStaticDebugFile());
    EXPECT_EQ("/logs/dynamic_debug_info.log", app.getDynamicDebugFile());
    app.setDebugFileNames("/logs");
    EXPECT_EQ("/logsstatic_debug_info.log", app.getStaticDebugFile());
    EXPECT_EQ("/logsdynamic_debug_info.log", app.getDynamicDebugFile());
}

TEST_F(QDAppTest, OneErrorThreadThatEndsWithTheApplication)
{
    qdtest::LogCapture log;
    {
        TestApp app;
        app.setupErrorHandling();
        const QDErrorThread* thread = app.errorThread();
        ASSERT_NE(nullptr, thread);
        // Neither a repeated setup nor a direct start may replace the running thread; the same
        // pointer and a single start message prove it.
        app.setupErrorHandling();
        app.startErrorThread();
        EXPECT_EQ(thread, app.errorThread());
        EXPECT_EQ(1u, log.count("Starting error thread"));
        // Without this wait the application could be destroyed before the thread had begun, and
        // the checks after the scope would say nothing about its end.
        waitForErrorThread();
    }
    EXPECT_EQ(0, QDApp::sErrorThreadRunning.load());
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "thread_error - Waiting for an error"));
}

// Adds its file name to a list when destroyed. The list is borrowed, so it must outlive the
// application that owns the file.
class NotedLiveFile : public QDLiveFile
{
public:
    NotedLiveFile(const std::string& name, std::vector<std::string>* deleted)
        : QDLiveFile(name), mDeleted(deleted)
    {
    }
    ~NotedLiveFile() override { mDeleted->push_back(filename()); }

protected:
    bool loadFile() override { return true; }

private:
    std::vector<std::string>* mDeleted;
};

TEST_F(QDAppTest, LiveFilesAreDeletedBeforeTheStop)
{
    std::vector<std::string> deleted;
    {
        TestApp app;
        // The application takes ownership: the test never deletes the files, and their names turn
        // up, in the order of adding, once the application is destroyed.
        app.addLiveFile(new NotedLiveFile(mHome.path("a.xml"), &deleted));
        app.addLiveFile(new NotedLiveFile(mHome.path("b.xml"), &deleted));
        // Null is accepted and leaves no entry in the list of deletions.
        app.addLiveFile(nullptr);
        EXPECT_TRUE(deleted.empty());
    }
    EXPECT_EQ((std::vector<std::string>{mHome.path("a.xml"), mHome.path("b.xml")}), deleted);
}

// Kept at namespace scope so that the handler lambda needs no capture.
int sHandlerCalls = 0;

TEST_F(QDAppTest, RunErrorHandlerStopsTheApplication)
{
    TestApp app;
    app.setErrorHandler([] { ++sHandlerCalls; });
    QDApp::runErrorHandler();
    EXPECT_EQ(1, sHandlerCalls);
    EXPECT_TRUE(QDApp::isStopped());

    QDApp::sErrorHandler = nullptr;
    // Back to running, so that the stop made without any handler can be seen as a change.
    QDApp::setStatus(QDApp::APP_STATUS_RUNNING);
    QDApp::runErrorHandler();
    EXPECT_TRUE(QDApp::isStopped());
    EXPECT_FALSE(app.isCrashloggerDisabled());
    app.disableCrashlogger();
    EXPECT_TRUE(QDApp::isCrashloggerDisabled());
}

// A fatal signal ends the process with the crash handler's help; each case
// runs in a fresh process.
class QDAppDeathTest : public QDAppTest
{
protected:
    // The style has to be chosen before the first EXPECT_EXIT, which reads it when it starts its
    // child.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Returns normally, so the crash path goes on and the process still dies of a signal. The text
// goes to standard error, where EXPECT_EXIT looks.
void printingHandler()
{
    std::fprintf(stderr, "crash handler ran\n");
}

// Serves where the handler must not run: an exit with code 3 is no death by signal, so the
// KilledBySignal check would fail.
void exitingHandler()
{
    _exit(3);
}

// Raises a second fatal signal while the first is still being handled.
void raisingHandler()
{
    std::fprintf(stderr, "crash handler ran\n");
    raise(SIGBUS);
}

// Body of the child process. The handler and the crash logger flag are set before error handling
// starts, and the application is never deleted because the process ends here.
void crashWith(int signum, QDAppErrorHandler handler, bool disable_crashlogger)
{
    TestApp* app = new TestApp;
    app->setErrorHandler(handler);
    if (disable_crashlogger)
    {
        app->disableCrashlogger();
    }
    app->setupErrorHandling();
    waitForErrorThread();
    raise(signum);
    std::fprintf(stderr, "survived\n");
    // Reached only if the signal did not kill the process; a normal exit with 0 then fails the
    // caller's check.
    std::_Exit(0);
}

TEST_F(QDAppDeathTest, FatalSignalRunsTheCrashHandlerThenDies)
{
    EXPECT_EXIT(crashWith(SIGSEGV, printingHandler, false), ::testing::KilledBySignal(SIGSEGV),
                "crash handler ran");
    EXPECT_EXIT(crashWith(SIGFPE, printingHandler, false), ::testing::KilledBySignal(SIGFPE),
                "crash handler ran");
}

TEST_F(QDAppDeathTest, SmackdownSignalDiesWithAbort)
{
    // The process dies of SIGABRT although SIGUSR1 was raised, and the handler has run before
    // that.
    EXPECT_EXIT(crashWith(SIGUSR1, printingHandler, false), ::testing::KilledBySignal(SIGABRT),
                "crash handler ran");
}

TEST_F(QDAppDeathTest, AbortSkipsTheCrashHandler)
{
    EXPECT_EXIT(crashWith(SIGABRT, exitingHandler, false), ::testing::KilledBySignal(SIGABRT), "");
}

TEST_F(QDAppDeathTest, DisabledCrashLoggerPassesTheSignalOn)
{
    EXPECT_EXIT(crashWith(SIGSEGV, exitingHandler, true), ::testing::KilledBySignal(SIGSEGV),
                "Fatal signal received, not handling the crash here, passing back to operating system");
}

TEST_F(QDAppDeathTest, SecondFatalSignalDiesAtOnce)
{
    // Death comes from SIGBUS, raised inside the handler, and not from the SIGSEGV that began the
    // crash.
    EXPECT_EXIT(crashWith(SIGSEGV, raisingHandler, false), ::testing::KilledBySignal(SIGBUS),
                "crash handler ran");
}

} // namespace
