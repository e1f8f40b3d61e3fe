/*
 * Follows a performance metric from the tester that records it to the report that compares two
 * runs. outputTestResults() has the tester fill a record and queues it, BlockTimer::writeLog()
 * moves the queue to a stream, and the analysis reads two such logs back and lets each registered
 * tester compare its own records. Testers are made with new and enter a static registry by name;
 * cleanupClass() deletes those still in it. Registry and queue are shared by all tests here, so
 * the fixture empties both.
 */
#include "qdmetricperformancetester.h"

#include "qdfasttimer.h"
#include "qdlogcapture.h"
#include "qdsdserialize.h"
#include "qdtemphome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using QDTrace::BlockTimer;

// Writes the metric values it is given into each record.
class ValueTester : public QDMetricPerformanceTesterBasic
{
public:
    // Only metrics added here survive the analysis; a value recorded under another name is dropped
    // when the log is read back.
    ValueTester(const std::string& name, std::vector<std::string> metrics)
        : QDMetricPerformanceTesterBasic(name)
    {
        for (const std::string& metric : metrics)
            addMetric(metric);
    }
    ~ValueTester() override { ++sDeleted; }

    // The label, such as "fetch-1", is the tester's name with the number of the record, so values
    // of different records don't overwrite each other.
    void outputTestRecord(QDSD* sd) override
    {
        for (const auto& [metric, value] : mValues)
            (*sd)[getCurrentLabelName()][metric] = value;
    }

    std::map<std::string, QDSD> mValues;
    // Counts across tests, so a test that reads it has to set it to 0 first.
    static inline int sDeleted = 0;
};

std::string read_file(const std::string& path)
{
    std::ifstream is(path);
    std::stringstream ss;
    ss << is.rdbuf();
    return ss.str();
}

class MetricTesterTest : public qdtest::TempHomeTest
{
protected:
    // Records left in the queue by earlier code would otherwise lead the first log this test
    // writes.
    void SetUp() override { drainLog(); }

    // The registry is emptied so that the next test can use the same tester names again, as a
    // repeated name is fatal.
    void TearDown() override
    {
        QDMetricPerformanceTesterBasic::cleanupClass();
        BlockTimer::sMetricLog = false;
        BlockTimer::sLogName.clear();
        drainLog();
    }

    // Writing a log also empties the queue, so this serves both to read the records and to throw
    // them away.
    static std::string drainLog()
    {
        std::ostringstream os;
        BlockTimer::writeLog(os);
        return os.str();
    }

    // Writes the queued records into a log file.
    std::string writeLogFile(const std::string& name)
    {
        // The stream closes when the function returns, so the file is complete before the analysis
        // opens it.
        std::string path = mHome.path(name);
        std::ofstream os(path);
        BlockTimer::writeLog(os);
        return path;
    }

    // Makes a record for each value set of the tester, in order.
    static void outputRecords(ValueTester& tester, const std::vector<std::map<std::string, QDSD>>& records)
    {
        for (const auto& values : records)
        {
            // The whole map is replaced, so a metric missing from this set isn't carried over from
            // the previous record.
            tester.mValues = values;
            tester.outputTestResults();
        }
    }
};

// Two conditions must hold: metric logging is switched on, and the log name is either "metric",
// which covers any tester, or the tester's own name. An empty log name selects none.
TEST_F(MetricTesterTest, MetricLogRequestedByTesterNameOrMetric)
{
    struct Case
    {
        bool metric_log;
        const char* log_name;
        const char* tester;
        bool requested;
    };
    const Case cases[] = {
        {true, "metric", "TextureFetchTester", true},
        {true, "TextureFetchTester", "TextureFetchTester", true},
        {true, "TextureFetchTester", "ImageCompressionTester", false},
        {true, "", "TextureFetchTester", false},
        {false, "metric", "TextureFetchTester", false},
    };
    for (const Case& c : cases)
    {
        BlockTimer::sMetricLog = c.metric_log;
        BlockTimer::sLogName = c.log_name;
        EXPECT_EQ(QDMetricPerformanceTesterBasic::isMetricLogRequested(c.tester), c.requested)
            << c.log_name << " / " << c.tester;
    }
}

// beta is deleted directly and alpha by cleanupClass(), giving two deletions. If beta stayed
// registered, the cleanup would delete it a second time.
TEST_F(MetricTesterTest, RegistryFindsTestersAndCleanupDeletesThem)
{
    ValueTester::sDeleted = 0;
    auto* a = new ValueTester("alpha", {});
    auto* b = new ValueTester("beta", {});
    EXPECT_TRUE(a->isValid());
    EXPECT_EQ(QDMetricPerformanceTesterBasic::getTester("alpha"), a);
    EXPECT_EQ(QDMetricPerformanceTesterBasic::getTester("beta"), b);
    EXPECT_EQ(QDMetricPerformanceTesterBasic::getTester("gamma"), nullptr);

    // A tester deleted directly leaves the registry.
    delete b;
    EXPECT_EQ(QDMetricPerformanceTesterBasic::getTester("beta"), nullptr);

    QDMetricPerformanceTesterBasic::cleanupClass();
    EXPECT_EQ(ValueTester::sDeleted, 2);
    EXPECT_EQ(QDMetricPerformanceTesterBasic::getTester("alpha"), nullptr);
}

using MetricTesterDeathTest = MetricTesterTest;

// EXPECT_DEATH runs its statement in a child process, so testers registered there don't reach this
// process's registry. The alias gives the suite a name ending in DeathTest, which googletest runs
// ahead of other suites. The expected text is a regular expression, hence the escaped parentheses
// in the last one.
TEST_F(MetricTesterDeathTest, BadRegistrationsAreFatal)
{
    EXPECT_DEATH(
        (qdtest::reportFatalOnStderr(), new ValueTester("", {})),
        "fatal: QDMetricPerformanceTesterBasic construction invalid : Empty name passed to constructor");
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            new ValueTester("twice", {});
            new ValueTester("twice", {});
        },
        "fatal: Tester name is already used by some other tester : twice");
    EXPECT_DEATH((qdtest::reportFatalOnStderr(), QDMetricPerformanceTesterBasic::addTester(nullptr)),
                 "fatal: ASSERT \\(tester\\)");
}

// The queue comes out as two XML documents, one after the other in the same stream, and each read
// takes one. "Name" is not written by ValueTester, so it must come from the base class; the
// analysis uses it to find the tester.
TEST_F(MetricTesterTest, RecordsAreNumberedAndQueuedWithTheirName)
{
    auto* tester = new ValueTester("fetch", {"bytes"});
    outputRecords(*tester, {{{"bytes", 10}}, {{"bytes", 20}}});
    EXPECT_EQ(tester->getCurrentCount(), 2);

    std::istringstream is(drainLog());
    const char* labels[] = {"fetch-1", "fetch-2"};
    const int values[] = {10, 20};
    for (int i = 0; i < 2; ++i)
    {
        QDSD record;
        ASSERT_GT(QDSDSerialize::fromXMLEmbedded(record, is), 0);
        ASSERT_EQ(record.size(), 1);
        EXPECT_EQ(record[labels[i]]["bytes"].asInteger(), values[i]);
        EXPECT_EQ(record[labels[i]]["Name"].asString(), "fetch");
    }
}

// A row gives base, target, target minus base, and 100 * target / base.
TEST_F(MetricTesterTest, ComparisonRows)
{
    ValueTester* tester = new ValueTester("rows", {});
    struct IntCase
    {
        std::int32_t base, target;
        const char* row;
    };
    // 200 and 150 give -50 and 75 percent. A base of 0 can't be divided by, so the percentage is
    // 0; a base of -4 with target 2 gives -50.
    const IntCase int_cases[] = {
        {200, 150, " ,m, 200, 150, -50, 75.0000\n"},
        {0, 7, " ,m, 0, 7, 7, 0.0000\n"},
        {-4, 2, " ,m, -4, 2, 6, -50.0000\n"},
    };
    for (const IntCase& c : int_cases)
    {
        std::ostringstream os;
        tester->compareTestResults(&os, "m", c.base, c.target);
        EXPECT_EQ(os.str(), c.row);
    }
    struct FloatCase
    {
        float base, target;
        const char* row;
    };
    // A base as close to zero as 0.00005 is treated like 0, otherwise the second row would show
    // about 2000000 percent. The -0.5 in the third shows that a negative base is still divided by.
    const FloatCase float_cases[] = {
        {2.5f, 5.0f, " ,m, 2.5000, 5.0000, 2.5000, 200.0000\n"},
        {0.00005f, 1.0f, " ,m, 0.0000, 1.0000, 0.9999, 0.0000\n"},
        {-0.5f, 1.0f, " ,m, -0.5000, 1.0000, 1.5000, -200.0000\n"},
    };
    for (const FloatCase& c : float_cases)
    {
        std::ostringstream os;
        tester->compareTestResults(&os, "m", c.base, c.target);
        EXPECT_EQ(os.str(), c.row);
    }
}

// Two runs with the same testers are logged to separate files and compared. zeta is created first
// but reported after alpha, and records pair up by label, so zeta-1 is set against zeta-1.
TEST_F(MetricTesterTest, ReportComparesMatchingRecordsOfEachTesterInNameOrder)
{
    // Each run makes its testers afresh, so both logs number records from 1.
    auto run = [](const std::vector<std::map<std::string, QDSD>>& zeta_records,
                  const std::vector<std::map<std::string, QDSD>>& alpha_records)
    {
        // Without this the second run would register the same names twice, which is fatal.
        QDMetricPerformanceTesterBasic::cleanupClass();
        auto* zeta = new ValueTester("zeta", {"count", "seconds"});
        auto* alpha = new ValueTester("alpha", {"count"});
        outputRecords(*zeta, zeta_records);
        outputRecords(*alpha, alpha_records);
    };
    run({{{"count", 200}, {"seconds", 2.5}}, {{"count", 0}, {"seconds", 1.0}}}, {{{"count", 4}}});
    // The baseline has to be written before the next run starts, since both runs use the same
    // queue.
    std::string baseline = writeLogFile("perf_baseline.vnp");
    // The current run has a third record of zeta, which has no baseline.
    run({{{"count", 150}, {"seconds", 5.0}},
         {{"count", 3}, {"seconds", 0.5}},
         {{"count", 9}, {"seconds", 9.0}}},
        {{{"count", 8}}});
    std::string target = writeLogFile("perf.vnp");

    std::string report = mHome.path("perf_report.csv");
    // The testers of the second run are still registered and do the comparing. zeta-3 exists only
    // in the target and gets no row, while zeta-2 starts from a count of 0 and shows 0.0000
    // percent.
    QDMetricPerformanceTesterBasic::doAnalysisMetrics(baseline, target, report);
    EXPECT_EQ(read_file(report), "Label, Metric, Base(B), Target(T), Diff(T-B), Percentage(100*T/B)\n"
                                 "alpha-1\n"
                                 " ,count, 4, 8, 4, 200.0000\n"
                                 "zeta-1\n"
                                 " ,count, 200, 150, -50, 75.0000\n"
                                 " ,seconds, 2.5000, 5.0000, 2.5000, 200.0000\n"
                                 "zeta-2\n"
                                 " ,count, 0, 3, 3, 0.0000\n"
                                 " ,seconds, 1.0000, 0.5000, -0.5000, 50.0000\n");
}

// Of the first document only known-1 remains, as no tester is called "other". In it "extra" is
// dropped because it isn't a metric of the tester, and "b" is present but undefined because the
// log has no value for it.
TEST_F(MetricTesterTest, AnalysisKeepsOnlyRecordsOfRegisteredTestersAndStopsAtABadDocument)
{
    new ValueTester("known", {"a", "b"});
    std::ostringstream log;
    QDSD good;
    good["known-1"]["Name"] = "known";
    good["known-1"]["a"] = 1;
    good["known-1"]["extra"] = 5;
    good["other-1"]["Name"] = "other";
    good["other-1"]["a"] = 2;
    QDSDSerialize::toXML(good, log);
    // An unfinished document ends the reading, so known-2 after it never gets into the result,
    // while what was read before is kept.
    log << "<qdsd><map><key>broken";
    QDSD later;
    later["known-2"]["Name"] = "known";
    QDSDSerialize::toXML(later, log);

    std::istringstream is(log.str());
    QDSD analysed = QDMetricPerformanceTesterBasic::analyzeMetricPerformanceLog(is);
    ASSERT_EQ(analysed.size(), 1);
    const QDSD& record = analysed["known-1"];
    EXPECT_EQ(record["Name"].asString(), "known");
    EXPECT_EQ(record["a"].asInteger(), 1);
    EXPECT_TRUE(record.has("b"));
    EXPECT_FALSE(record["b"].isDefined());
    EXPECT_FALSE(record.has("extra"));
}

// Two reasons for writing no report: one of the logs doesn't exist, or no tester is registered to
// compare anything.
TEST_F(MetricTesterTest, MissingLogWritesNoReport)
{
    auto* tester = new ValueTester("solo", {"n"});
    outputRecords(*tester, {{{"n", 1}}});
    std::string baseline = writeLogFile("solo_baseline.vnp");
    std::string report = mHome.path("solo_report.csv");

    qdtest::LogCapture capture;
    QDMetricPerformanceTesterBasic::doAnalysisMetrics(baseline, mHome.path("absent.vnp"), report);
    EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN,
                                 "'-analyzeperformance' error : baseline or current target file inexistent"));
    EXPECT_FALSE(std::ifstream(report).is_open());

    // Both log paths now lead to a real file, so only the empty registry can prevent the report.
    QDMetricPerformanceTesterBasic::cleanupClass();
    QDMetricPerformanceTesterBasic::doAnalysisMetrics(baseline, baseline, report);
    EXPECT_FALSE(std::ifstream(report).is_open());
}

// The text metric can't be compared as a number and is left out with a warning, but the record's
// other metric still gets its row: 100 * 3 / 2 = 150 percent.
TEST_F(MetricTesterTest, MetricOfAnotherTypeIsSkippedWithAWarning)
{
    auto* tester = new ValueTester("mixed", {"text", "n"});
    QDSD base;
    base["mixed-1"]["text"] = "a";
    base["mixed-1"]["n"] = 2;
    QDSD current = base;
    current["mixed-1"]["n"] = 3;

    qdtest::LogCapture capture;
    std::ostringstream os;
    tester->analyzePerformance(&os, &base, &current);
    EXPECT_EQ(os.str(), "mixed-1\n ,n, 2, 3, 1, 150.0000\n");
    EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN, "unsupported metric text QDSD type: 4"));
}

// Compares whole logs through session objects instead of metric by metric. A session here only
// remembers how many records its log had, and sLive counts the sessions not yet deleted.
class SessionTester : public QDMetricPerformanceTesterWithSession
{
public:
    struct Session : QDTestSession
    {
        explicit Session(int records) : mRecords(records) { ++sLive; }
        ~Session() override { --sLive; }
        int mRecords;
        static inline int sLive = 0;
    };

    using QDMetricPerformanceTesterWithSession::QDMetricPerformanceTesterWithSession;

    void outputTestRecord(QDSD*) override {}

    // The new session passes to the caller, which has to delete it. Null means that the log can't
    // be used, for instance because it is undefined and so not a map.
    QDTestSession* loadTestSession(QDSD* log) override
    {
        mCountsAtLoad.push_back(mCount);
        if (!log || !log->isMap())
            return nullptr;
        return new Session(log->size());
    }

    // The casts hold because both sessions come from loadTestSession() above. Neither pointer is
    // checked, so this must run only when both loads succeeded.
    void compareTestSessions(std::ostream* os) override
    {
        *os << static_cast<Session*>(mBaseSessionp)->mRecords << " vs "
            << static_cast<Session*>(mCurrentSessionp)->mRecords << "\n";
    }

    std::vector<std::int32_t> mCountsAtLoad;
};

// The base has one record and the current log two, hence "1 vs 2". The two counts of 1 show that
// the record counter is set back before each load, and sLive at 0 that both sessions were released
// after the comparison.
TEST_F(MetricTesterTest, SessionTesterComparesLoadedSessionsAndReleasesThem)
{
    auto* tester = new SessionTester("pipeline");
    QDSD base;
    base["pipeline-1"] = 1;
    QDSD current = base;
    current["pipeline-2"] = 2;

    std::ostringstream os;
    tester->analyzePerformance(&os, &base, &current);
    EXPECT_EQ(os.str(), "1 vs 2\n");
    EXPECT_EQ(tester->mCountsAtLoad, (std::vector<std::int32_t>{1, 1}));
    EXPECT_EQ(SessionTester::Session::sLive, 0);

    // A log without a session leaves the tester out of the report.
    qdtest::LogCapture capture;
    std::ostringstream none;
    QDSD empty;
    // The base loads but the undefined log doesn't, so the comparison is skipped with a warning.
    // The session that did load must be released all the same.
    tester->analyzePerformance(&none, &base, &empty);
    EXPECT_EQ(none.str(), "");
    EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN, "Error loading test sessions."));
    EXPECT_EQ(SessionTester::Session::sLive, 0);
}

} // namespace
