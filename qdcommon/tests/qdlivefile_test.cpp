/*
 * Checks when a watched file is reloaded, by counting the calls of loadFile() and changed(). The
 * tests control everything the decision depends on: advance() moves the frame clock and the
 * event-timer clock together, and write() sets the modification time. Calls go through
 * checkAndReload() directly, except in the last test, where QDEventTimer::updateClass() triggers
 * them. Both clocks are global, so the fixture installs and restores them around each test.
 */
#include "qdlivefile.h"

#include "qdeventtimer.h"
#include "qdframetimer.h"
#include "qdlogcapture.h"
#include "qdtemphome.h"
#include "qdtimer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include <sys/time.h>

namespace
{

class CountingLiveFile : public QDLiveFile
{
public:
    using QDLiveFile::QDLiveFile;

    // Counts attempts, including failed ones. The result is true only if the file can be opened
    // and mLoadSucceeds is set, so a test can make a load fail while the file is there.
    bool loadFile() override
    {
        ++mLoads;
        std::ifstream in(filename());
        return in.good() && mLoadSucceeds;
    }

    void changed() override { ++mChanges; }

    int mLoads = 0;
    int mChanges = 0;
    bool mLoadSucceeds = true;
};

// In microseconds: advance(2.5) adds 2500000. It isn't reset between tests, so the time only moves
// forward.
std::uint64_t sClock = 1000000000ull;

std::uint64_t testClock()
{
    return sClock;
}

class QDLiveFileTest : public qdtest::TempHomeTest
{
protected:
    void SetUp() override
    {
        mSavedFrameTime = QDFrameTimer::sFrameTime;
        gClockCountFunction = &testClock;
        mPath = mHome.path("live.txt");
    }

    // The clock function must be taken out again, or later tests would run on a clock that nobody
    // advances.
    void TearDown() override
    {
        QDFrameTimer::sFrameTime = mSavedFrameTime;
        gClockCountFunction = nullptr;
    }

    // Lets the frame clock and the event-timer clock move on.
    static void advance(double seconds)
    {
        QDFrameTimer::sFrameTime += seconds;
        sClock += std::uint64_t(seconds * 1e6);
    }

    // Writes the file and sets its modification time to whole seconds.
    void write(const std::string& text, long mtime)
    {
        // The temporary stream is closed at the end of this statement. The time must be set after
        // that, since a later flush would replace it with the current time.
        std::ofstream(mPath) << text;
        struct timeval times[2] = {{mtime, 0}, {mtime, 0}};
        ASSERT_EQ(utimes(mPath.c_str(), times), 0);
    }

    double mSavedFrameTime = 0.0;
    std::string mPath;
};

// A file that was never there causes neither a load nor a log message, however often it is
// checked. Its first appearance counts as a change.
TEST_F(QDLiveFileTest, MissingFileStaysSilentUntilCreated)
{
    CountingLiveFile file(mPath, 1.0f);
    qdtest::LogCapture log;
    EXPECT_FALSE(file.checkAndReload());
    advance(1.0);
    EXPECT_FALSE(file.checkAndReload());
    EXPECT_EQ(file.mLoads, 0);
    EXPECT_EQ(log.size(), 0u);

    write("one", 1000);
    advance(1.0);
    EXPECT_TRUE(file.checkAndReload());
    EXPECT_EQ(file.mLoads, 1);
    EXPECT_EQ(file.mChanges, 1);
    EXPECT_TRUE(log.contains(QDError::LEVEL_DEBUG, "detected created file '" + mPath + "'"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "detected file change '" + mPath + "'"));
    EXPECT_TRUE(log.contains("QDLiveFile::check"));
}

// Two steps of 0.5 s make up the period of 1 s, so the change to time 2000 is seen only at the
// second. After that, a time equal to or older than 2000 is no change.
TEST_F(QDLiveFileTest, ChecksOnlyOncePerPeriodAndNeedsAStrictlyLaterTime)
{
    write("one", 1000);
    CountingLiveFile file(mPath, 1.0f);
    EXPECT_TRUE(file.checkAndReload()) << "the first check is forced";

    write("two", 2000);
    advance(0.5);
    EXPECT_FALSE(file.checkAndReload()) << "within the period the file is not looked at";
    advance(0.5);
    EXPECT_TRUE(file.checkAndReload());
    EXPECT_EQ(file.mLoads, 2);

    struct Case
    {
        long mtime;
        bool reload;
    };
    // Same second again, an older time, then a later one.
    for (const Case& c : {Case{2000, false}, Case{1500, false}, Case{2001, true}})
    {
        write("x", c.mtime);
        advance(1.0);
        EXPECT_EQ(file.checkAndReload(), c.reload) << c.mtime;
    }
    // The forced first load, the one for time 2000 and the one for 2001.
    EXPECT_EQ(file.mLoads, 3);
}

// A failed load is repeated although the file's time hasn't changed. Deletion counts as one
// change: it triggers a single load attempt, which fails, and is not retried while the file is
// absent.
TEST_F(QDLiveFileTest, FailedLoadIsRetriedAndDeletionReportedOnce)
{
    write("one", 1000);
    CountingLiveFile file(mPath, 1.0f);
    file.mLoadSucceeds = false;
    EXPECT_FALSE(file.checkAndReload());
    advance(1.0);
    EXPECT_FALSE(file.checkAndReload());
    EXPECT_EQ(file.mLoads, 2) << "a failed load is retried at the next check";
    file.mLoadSucceeds = true;
    advance(1.0);
    EXPECT_TRUE(file.checkAndReload());
    EXPECT_EQ(file.mLoads, 3);

    qdtest::LogCapture log;
    std::remove(mPath.c_str());
    advance(1.0);
    EXPECT_FALSE(file.checkAndReload()) << "the load of a deleted file fails";
    EXPECT_EQ(file.mLoads, 4);
    EXPECT_TRUE(log.contains(QDError::LEVEL_DEBUG, "detected deleted file '" + mPath + "'"));
    advance(1.0);
    EXPECT_FALSE(file.checkAndReload());
    EXPECT_EQ(file.mLoads, 4) << "quiet while the file is absent";

    // Time 900 is older than the 1000 seen before, yet the file must load, because one that
    // reappears counts as created.
    write("back", 900);
    advance(1.0);
    EXPECT_TRUE(file.checkAndReload());
    EXPECT_TRUE(log.contains(QDError::LEVEL_DEBUG, "detected created file '" + mPath + "'"));
}

TEST_F(QDLiveFileTest, EventTimerChecksFromTheMainLoop)
{
    write("one", 1000);
    const std::size_t timersBefore = QDEventTimer::instanceCount();
    {
        CountingLiveFile file(mPath, 2.0f);
        file.addToEventTimer();
        EXPECT_EQ(QDEventTimer::instanceCount(), timersBefore + 1);

        advance(1.0);
        QDEventTimer::updateClass();
        EXPECT_EQ(file.mLoads, 0) << "the period has not passed";
        advance(1.5);
        QDEventTimer::updateClass();
        EXPECT_EQ(file.mLoads, 1);

        write("two", 2000);
        advance(2.5);
        QDEventTimer::updateClass();
        EXPECT_EQ(file.mLoads, 2);
    }
    EXPECT_EQ(QDEventTimer::instanceCount(), timersBefore) << "the timer goes with its file";
}

} // namespace
