/*
 * Checks what is recorded about errors: per-thread context strings, the location and stack trace
 * attached by QD_THROW, and the log lines for unhandled exceptions and subsystem cleanup. Log
 * output is mostly read through a LogCapture that must exist before the call under test. Cases
 * that end the process run as death tests in a child, where a recorder copies log lines to stderr
 * or the exit code carries the result.
 */
#include "qdexception.h"

#include "qdcleanup.h"
#include "qderror.h"
#include "qderrorcontrol.h"
#include "qdlogcapture.h"
#include "qdsd.h"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/get_error_info.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using testing::HasSubstr;
using testing::StartsWith;

namespace
{

// Gives the calling thread's table as one "text[count]" line per string, or an empty string when
// nothing is registered.
std::string contextOutput()
{
    std::ostringstream out;
    out << QDContextStatus();
    return out.str();
}

// The name of this function is itself expected in the diagnostic text, so renaming it breaks a
// test.
void throwContinue()
{
    QD_THROW(QDContinueError("lost the thread"));
}

TEST(QDContextStringsTest, CountsPerText)
{
    // A new thread starts with an empty table, so the exact comparisons do not depend on what
    // other code registered on the main thread.
    std::thread(
        []
        {
            EXPECT_EQ("", contextOutput());
            QDContextStrings::removeContextString("absent");
            EXPECT_EQ("", contextOutput());

            QDContextStrings::addContextString("setPosition");
            QDContextStrings::addContextString("setPosition");
            QDContextStrings::addContextString("load");
            QDContextStrings::removeContextString("setPosition");
            QDContextStrings::removeContextString("absent");
            // setPosition was added twice and removed once, leaving 1. The lines are sorted by
            // text, so load comes first although it was added last.
            EXPECT_EQ("load[1]\nsetPosition[1]\n", contextOutput());

            QDContextStrings::removeContextString("setPosition");
            QDContextStrings::removeContextString("load");
            EXPECT_EQ("", contextOutput());
            // Removing a string that is no longer there must not push its count below zero; the
            // following add has to give 1 again.
            QDContextStrings::removeContextString("load");
            QDContextStrings::addContextString("load");
            EXPECT_EQ("load[1]\n", contextOutput());
        })
        .join();
}

TEST(QDContextStringsTest, ScopesNestAndTablesArePerThread)
{
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed. With a table shared between threads the counts could exceed 1.
    std::vector<std::string> seen(2);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
    {
        threads.emplace_back(
            [&seen, i]
            {
                QDContextScope outer("A");
                {
                    QDContextScope inner("A");
                    EXPECT_EQ("A[2]\n", contextOutput());
                }
                seen[i] = contextOutput();
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ("A[1]\n", seen[0]);
    EXPECT_EQ("A[1]\n", seen[1]);
}

TEST(QDExceptionTest, ThrowAttachesLocationAndStackTrace)
{
    try
    {
        throwContinue();
        FAIL() << "nothing thrown";
    }
    catch (const QDContinueError& error)
    {
        EXPECT_STREQ("lost the thread", error.what());
        const boost::stacktrace::stacktrace* trace = boost::get_error_info<errinfo_stacktrace_>(error);
        // Stops the test if no trace was attached, because the next lines dereference the pointer.
        ASSERT_NE(nullptr, trace);
        EXPECT_FALSE(trace->empty());
        EXPECT_LE(trace->size(), 100u);

        const std::string info = boost::diagnostic_information(error, true);
        EXPECT_THAT(info, HasSubstr("throwContinue"));
        EXPECT_THAT(info, HasSubstr("lost the thread"));
        EXPECT_THAT(info, HasSubstr("QDContinueError"));
        // The first frame of the trace, printed as its index followed by a raw address.
        EXPECT_THAT(info, HasSubstr(" 0# 0x"));
    }
}

TEST(QDExceptionTest, ContinueErrorIsAnExceptionAndARuntimeError)
{
    // The same throw must be catchable through each of these bases, so that existing handlers for
    // any of them keep working.
    EXPECT_THROW(throwContinue(), QDException);
    EXPECT_THROW(throwContinue(), std::runtime_error);
    EXPECT_THROW(throwContinue(), boost::exception);
}

TEST(QDExceptionTest, UnhandledExceptionIsLoggedAsWarning)
{
    struct Case
    {
        std::string context;
        std::string head;
    };
    // The doubled backslash is intended: a line break within a message is logged as the two
    // characters backslash and n. The context appears between the function and the last colon, and
    // with an empty context its separator disappears too.
    const Case cases[] = {
        {"", "qdcommon/qdthing.cpp(12): Unhandled exception caught in void run():\\n"},
        {"fetch", "qdcommon/qdthing.cpp(12): Unhandled exception caught in void run(): fetch:\\n"},
    };
    for (const Case& c : cases)
    {
        qdtest::LogCapture capture;
        try
        {
            throwContinue();
        }
        catch (const QDContinueError&)
        {
            // Has to be called inside a catch block, since the exception is not passed in but
            // taken from the one being handled. The path is cut down to its last directory and
            // file name.
            log_unhandled_exception_("/src/orvane/qdcommon/qdthing.cpp", 12, "void run()", c.context);
        }
        ASSERT_EQ(1u, capture.size());
        const qdtest::LogCapture::Line line = capture.lines()[0];
        EXPECT_EQ(QDError::LEVEL_WARN, line.level);
        EXPECT_THAT(line.text, HasSubstr("#QDException#"));
        EXPECT_THAT(line.text, HasSubstr(" log_unhandled_exception_ : "));
        EXPECT_THAT(line.message(), StartsWith(c.head));
        EXPECT_THAT(line.message(), HasSubstr("lost the thread"));
    }
}

TEST(QDExceptionDeathTest, CrashOnUnhandledExceptionEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is matched against the child's stderr, which is why the recorder prints log
    // lines there. The message must be written before the process ends.
    EXPECT_DEATH(
        {
            QDError::addGenericRecorder([](QDError::ELevel, const std::string& line)
                                        { std::fprintf(stderr, "%s\n", line.c_str()); });
            try
            {
                throw std::logic_error("broken invariant");
            }
            catch (...)
            {
                crash_on_unhandled_exception_("qdcommon/qdthing.cpp", 7, "void loop()", "");
            }
        },
        "ERROR #QDException# .*Unhandled exception caught in void loop\\(\\):.*broken invariant");
}

TEST(QDExceptionDeathTest, SilencedTagDisarmsTheFatalForm)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With the QDException tag set to NONE, the crashing variant logs nothing and returns. The
    // child therefore reaches std::exit, and gives 0 only if neither call left a line in the
    // capture.
    EXPECT_EXIT(
        {
            QDSD silence;
            silence["level"] = "NONE";
            silence["tags"].append(QDSD("QDException"));
            QDSD config;
            config["default-level"] = "DEBUG";
            config["settings"].append(silence);
            QDError::configure(config);

            qdtest::LogCapture capture;
            try
            {
                throw std::logic_error("broken invariant");
            }
            catch (...)
            {
                log_unhandled_exception_("f.cpp", 1, "void loop()", "");
                crash_on_unhandled_exception_("f.cpp", 2, "void loop()", "");
            }
            std::exit(capture.size() == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// These classes yield a fixed text whatever their arguments, and qd_get_stack_trace() returns
// false without touching the caller's vector. The trace attached by QD_THROW does not depend on
// them.
TEST(QDCallStackTest, CollectsNothing)
{
    std::ostringstream out;
    out << QDCallStack(2, true) << "|" << QDCallStack();
    EXPECT_EQ("UNAVAILABLE IN RELEASE|UNAVAILABLE IN RELEASE", out.str());

    std::vector<std::string> lines = {"kept"};
    EXPECT_FALSE(qd_get_stack_trace(lines));
    EXPECT_EQ(std::vector<std::string>{"kept"}, lines);
}

TEST(QDCleanupLogTest, AnnouncesTheClassAtDebug)
{
    qdtest::LogCapture capture;
    // The directory part is shortened as for exceptions, and the class name given last is expanded
    // to the cleanupClass() call that the message announces.
    log_subsystem_cleanup(QDError::LEVEL_DEBUG, "/b/orvane/qdcommon/qdcommon.cpp", 126,
                          "static void QDCommon::cleanupClass()", "QDTimer");
    ASSERT_EQ(1u, capture.size());
    const qdtest::LogCapture::Line line = capture.lines()[0];
    EXPECT_EQ(QDError::LEVEL_DEBUG, line.level);
    EXPECT_THAT(line.text, HasSubstr("#Cleanup#"));
    EXPECT_EQ(
        "qdcommon/qdcommon.cpp(126): calling QDTimer::cleanupClass() in static void QDCommon::cleanupClass()",
        line.message());
}

TEST(QDCleanupLogDeathTest, LevelAboveErrorIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A level beyond the named ones is logged as ERROR and then ends the process, so a wrong level
    // passed to this call is not harmless.
    EXPECT_DEATH(
        {
            QDError::addGenericRecorder([](QDError::ELevel, const std::string& line)
                                        { std::fprintf(stderr, "%s\n", line.c_str()); });
            log_subsystem_cleanup(static_cast<QDError::ELevel>(7), "f.cpp", 1, "void g()", "QDThing");
        },
        "ERROR #Cleanup# .*calling QDThing::cleanupClass\\(\\) in void g\\(\\)");
}

} // namespace
