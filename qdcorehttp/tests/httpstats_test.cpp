/*
 * Checks the HTTP traffic counters and the text report built from them. The fixture gives its
 * tests a newly made singleton, which they feed through the record methods or the static count
 * functions and then read back through the getters, the report text or a captured log line. Byte
 * formatting is tested apart from the fixture because it needs no instance. The last test writes
 * from several threads at once and expects exact totals.
 */
#include "httpstats.h"

#include "qdlogcapture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{

using QDCore::HTTPStats;

class HTTPStatsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Deleting first means that counts left by an instance created earlier in the process
        // cannot leak into the test.
        HTTPStats::deleteSingleton();
        mStats = HTTPStats::getInstance();
        ASSERT_NE(nullptr, mStats);
    }

    void TearDown() override { HTTPStats::deleteSingleton(); }

    HTTPStats* mStats = nullptr;
};

TEST(HTTPStatsShortFormTest, ByteCounts)
{
    struct Case
    {
        float bytes;
        const char* text;
    };
    const float KiB = 1024.0f;
    // A unit is left only when the value exceeds 1024, so 1024 stays "1024B" while 1025 / 1024 =
    // 1.00098 prints as "1.001K". G is the largest unit, which is why 5 * 1024 G prints as "5120G"
    // and not in a higher unit.
    const Case cases[] = {
        {0.0f, "0B"},
        {1000.0f, "1000B"},
        {1024.0f, "1024B"},
        {1025.0f, "1.001K"},
        {1536.0f, "1.5K"},
        {KiB * KiB, "1024K"},
        {KiB * KiB * 2.5f, "2.5M"},
        {3.0f * KiB * KiB * KiB, "3G"},
        {5.0f * KiB * KiB * KiB * KiB, "5120G"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.text, QDCore::byte_count_converter(c.bytes)) << c.bytes;
    }
}

TEST_F(HTTPStatsTest, EmptyReportEndsAfterTheHeading)
{
    EXPECT_EQ("HTTP DATA SUMMARY\n"
              "HTTP Transfer counts:\n"
              "Data Sent: 0B   (0)\n"
              "Data Recv: 0B   (0)\n"
              "Total requests: 0(request objects created)\n"
              "\n"
              "Result Codes:\n"
              "--- -----\n",
              mStats->getStatsText());
}

TEST_F(HTTPStatsTest, ReportCountsEveryFigure)
{
    mStats->recordBytesSent(1000);
    mStats->recordBytesSent(536);
    // This value is above the signed 32-bit maximum of 2147483647, so a signed counter would show
    // up here. Divided by 1024 three times it gives 2.794, and the raw figure prints as 3e+09.
    mStats->recordBytesReceived(3000000000u);
    for (int i = 0; i < 3; ++i)
    {
        mStats->recordRequestCreated();
    }
    // The codes arrive unsorted and with 200 repeated; the report must list them in ascending
    // order with one line per code.
    for (int type : {503, 200, 2, 200, 0, 200})
    {
        mStats->recordResultCode(type);
    }

    EXPECT_EQ(1536.0f, mStats->getBytesSent());
    EXPECT_EQ(3, mStats->getRequestCount());
    const std::string expected = "HTTP DATA SUMMARY\n"
                                 "HTTP Transfer counts:\n"
                                 "Data Sent: 1.5K   (1536)\n"
                                 "Data Recv: 2.794G   (3e+09)\n"
                                 "Total requests: 3(request objects created)\n"
                                 "\n"
                                 "Result Codes:\n"
                                 "--- -----\n"
                                 "0 1\n"
                                 "2 1\n"
                                 "200 3\n"
                                 "503 1\n";
    EXPECT_EQ(expected, mStats->getStatsText());

    qdtest::LogCapture log;
    mStats->dumpStats();
    ASSERT_EQ(1u, log.size());
    const qdtest::LogCapture::Line line = log.lines()[0];
    EXPECT_EQ(QDError::LEVEL_WARN, line.level);
    EXPECT_NE(std::string::npos, line.text.find("HTTPCore"));
    // The doubled backslashes match a literal backslash followed by n: the log escapes the
    // report's newlines, so the whole report stays one log line.
    EXPECT_NE(std::string::npos,
              line.text.find("HTTP DATA SUMMARY\\nHTTP Transfer counts:\\nData Sent: 1.5K"));
    EXPECT_NE(std::string::npos, line.text.find("--- -----\\n0 1\\n2 1\\n200 3\\n503 1\\n"));
}

TEST_F(HTTPStatsTest, ServiceCountsGoIntoAnExistingObjectOnly)
{
    HTTPStats::countBytesReceived(100);
    HTTPStats::countBytesSent(30);
    HTTPStats::countResultCode(404);
    EXPECT_EQ(100.0f, mStats->getBytesReceived());
    EXPECT_EQ(30.0f, mStats->getBytesSent());
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ((HTTPStats::result_map_t{{404, 1}}), mStats->getResultCodes());

    // With the singleton gone, the static functions must drop their figures and must not create a
    // new instance.
    HTTPStats::deleteSingleton();
    HTTPStats::countBytesReceived(100);
    HTTPStats::countBytesSent(30);
    HTTPStats::countResultCode(404);
    EXPECT_FALSE(HTTPStats::instanceExists());
}

TEST_F(HTTPStatsTest, FiguresFromManyThreadsAddUp)
{
    constexpr int threads = 4;
    constexpr int perThread = 20000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
    {
        workers.emplace_back(
            [this, t]()
            {
                for (int i = 0; i < perThread; ++i)
                {
                    mStats->recordBytesReceived(1);
                    mStats->recordBytesSent(2);
                    mStats->recordRequestCreated();
                    // Threads 0 and 2 record 200, threads 1 and 3 record 201, so each code ends at
                    // 2 * 20000 = 40000.
                    mStats->recordResultCode(200 + t % 2);
                }
            });
    }
    // Joining before the checks makes the totals final and keeps the workers from using mStats
    // after TearDown deletes it.
    for (std::thread& worker : workers)
    {
        worker.join();
    }
    // The sums are 80000 and 160000, well below 2^24, so a float holds every step exactly and
    // equality is a fair test.
    EXPECT_EQ(float(threads * perThread), mStats->getBytesReceived());
    EXPECT_EQ(float(2 * threads * perThread), mStats->getBytesSent());
    EXPECT_EQ(threads * perThread, mStats->getRequestCount());
    const HTTPStats::result_map_t expected{{200, threads / 2 * perThread}, {201, threads / 2 * perThread}};
    EXPECT_EQ(expected, mStats->getResultCodes());
}

} // namespace
