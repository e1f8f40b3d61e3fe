/*
 * Feeds QDMemory with invented proc files in a temporary folder and checks the figures it derives
 * from them. Resident size comes from statm, total and available memory from meminfo, and the heap
 * limit bounds the last two. All of this is static state, so the order matters: write the files
 * and set the limit, call updateMemoryInfo(), then read the getters. The parser procField() is
 * tested on plain strings, and the last test reads the real system.
 */
#include "qdmemory.h"

#include "qdlogcapture.h"
#include "qdtemphome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include <unistd.h>

namespace
{

// Reads the figures from a folder the test fills, and puts everything back
// afterwards.
class QDMemoryTest : public qdtest::TempHomeTest
{
protected:
    // The folder has to exist before writeProc() runs, because an ofstream doesn't create
    // directories.
    QDMemoryTest()
    {
        std::filesystem::create_directories(mHome.path("proc/self"));
        QDMemory::setProcRoot(mHome.path("proc"));
        QDMemory::initMaxHeapSizeGB(4096.0f);
    }

    // Resetting the root isn't enough, as the figures are cached in static state; the final update
    // replaces the invented ones with those of the real system.
    ~QDMemoryTest() override
    {
        QDMemory::setProcRoot("/proc");
        QDMemory::initMaxHeapSizeGB(4096.0f);
        QDMemory::updateMemoryInfo();
    }

    void writeProc(const std::string& relative, const std::string& text)
    {
        std::ofstream out(mHome.path("proc/" + relative), std::ios::binary);
        out << text;
    }

    // statm counts in pages, and their size depends on the system, so expected values are computed
    // from it.
    static std::uint64_t pageSize() { return static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)); }
};

// "Mem" is only the start of a key and must not match, and "Active" must pass over the earlier
// "Active(anon)" line. "Bad" exists but has no number, and "Last:7" has neither a blank after the
// colon nor a final newline.
TEST(QDMemoryProcField, FindsWholeKeysInBothLayouts)
{
    const std::string meminfo = "MemTotal:       16318384 kB\n"
                                "MemFree:          918236 kB\n"
                                "Active(anon):     123 kB\n"
                                "Active:          7000000 kB\n"
                                "Bad:             n/a\n"
                                "Last:7";
    const std::string vmstat = "pgfault 123456789012\npswpin 0\n";
    struct Case
    {
        const std::string* text;
        const char* key;
        bool found;
        std::uint64_t value;
    };
    const Case cases[] = {
        {&meminfo, "MemTotal", true, 16318384},
        {&meminfo, "MemFree", true, 918236},
        {&meminfo, "Active", true, 7000000},
        {&meminfo, "Mem", false, 0},
        {&meminfo, "Bad", false, 0},
        {&meminfo, "Last", true, 7},
        {&meminfo, "Missing", false, 0},
        {&vmstat, "pgfault", true, 123456789012ull},
        {&vmstat, "pswpin", true, 0},
        {&vmstat, "pgfaul", false, 0},
    };
    for (const Case& c : cases)
    {
        // The 99 shows that a failed lookup leaves the output argument untouched.
        std::uint64_t value = 99;
        EXPECT_EQ(c.found, qdsys::procField(*c.text, c.key, value)) << c.key;
        EXPECT_EQ(c.found ? c.value : 99u, value) << c.key;
    }
}

// The second field is the resident page count: 250 pages of 4 KB give 1024000 bytes. An empty
// file, a lone first field and text in place of numbers all give 0 and a warning.
TEST_F(QDMemoryTest, ResidentSizeComesFromStatm)
{
    writeProc("self/statm", "5000 250 100 10 0 300 0\n");
    EXPECT_EQ(250 * pageSize(), QDMemory::getCurrentRSS());

    for (const char* bad : {"", "5000", "x y"})
    {
        writeProc("self/statm", bad);
        qdtest::LogCapture log;
        EXPECT_EQ(0u, QDMemory::getCurrentRSS());
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "task_info failed"));
    }
}

TEST_F(QDMemoryTest, UpdateUsesRealFiguresBoundedByTheHeapLimit)
{
    // 4096 resident pages: 16 MB with 4 KB pages.
    writeProc("self/statm", "9000 4096 0 0 0 0 0\n");
    writeProc("meminfo", "MemTotal: 8000000 kB\nMemFree: 100000 kB\nMemAvailable: 5000000 kB\n");
    // With 4 KB pages this is 4096 * 4096 / 1024 = 16384 KB.
    const std::uint32_t allocated = static_cast<std::uint32_t>(4096 * pageSize() / 1024);

    QDMemory::initMaxHeapSizeGB(4096.0f);
    QDMemory::updateMemoryInfo();
    EXPECT_EQ(allocated, QDMemory::getAllocatedMemKB());
    EXPECT_EQ(8000000u, QDMemory::getMaxPhysicalMemKB());
    EXPECT_EQ(5000000u, QDMemory::getAvailableMemKB());

    // A heap limit below the installed memory caps both figures.
    QDMemory::initMaxHeapSizeGB(1.0f);
    QDMemory::updateMemoryInfo();
    EXPECT_EQ(1048576u, QDMemory::getMaxPhysicalMemKB());
    // The limit of 1 GB is 1048576 KB. With 4 KB pages, 1048576 - 16384 = 1032192 KB remain, which
    // is less than the 5000000 KB that meminfo offers.
    EXPECT_EQ(1048576u - allocated, QDMemory::getAvailableMemKB());

    // Already past the limit: nothing is available.
    QDMemory::initMaxHeapSizeGB(0.001f);
    // The limit is now about 1048 KB, less than what is allocated. A plain unsigned subtraction
    // would wrap round to a huge figure, so 0 is expected.
    QDMemory::updateMemoryInfo();
    EXPECT_EQ(0u, QDMemory::getAvailableMemKB());

    // Without an estimate the free memory stands in for it.
    QDMemory::initMaxHeapSizeGB(4096.0f);
    writeProc("meminfo", "MemTotal: 8000000 kB\nMemFree: 100000 kB\n");
    QDMemory::updateMemoryInfo();
    EXPECT_EQ(100000u, QDMemory::getAvailableMemKB());
}

// When meminfo is gone, the update warns and leaves the last good figures in place instead of
// zeroing them.
TEST_F(QDMemoryTest, UnreadableMeminfoKeepsThePreviousFigures)
{
    writeProc("self/statm", "9000 256 0 0 0 0 0\n");
    writeProc("meminfo", "MemTotal: 8000000 kB\nMemAvailable: 5000000 kB\n");
    QDMemory::updateMemoryInfo();

    std::filesystem::remove(mHome.path("proc/meminfo"));
    qdtest::LogCapture log;
    QDMemory::updateMemoryInfo();
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Unable to collect memory information"));
    EXPECT_EQ(8000000u, QDMemory::getMaxPhysicalMemKB());
    EXPECT_EQ(5000000u, QDMemory::getAvailableMemKB());
}

// The limit is kept as a 32-bit count of KB. 4095 GB still fits, but 4096 GB is 4294967296 KB, one
// more than the largest count, and is held at 0xFFFFFFFF. Negative values and NaN become 0.
TEST_F(QDMemoryTest, HeapLimitIsClampedToTheCount)
{
    struct Case
    {
        float gigabytes;
        std::uint32_t kilobytes;
    };
    const Case cases[] = {
        {1.5f, 1572864u},
        {0.0f, 0u},
        {-2.0f, 0u},
        {std::numeric_limits<float>::quiet_NaN(), 0u},
        {4095.0f, 4293918720u},
        {4096.0f, 0xFFFFFFFFu},
        {1e30f, 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
    {
        QDMemory::initMaxHeapSizeGB(c.gigabytes);
        EXPECT_EQ(c.kilobytes, QDMemory::getMaxHeapSizeKB()) << c.gigabytes;
    }
}

// No updateMemoryInfo() is called here, so the expected figures also show that logMemoryInfo(true)
// refreshes them before it writes.
TEST_F(QDMemoryTest, LogMemoryInfoWritesFourLines)
{
    writeProc("self/statm", "9000 256 0 0 0 0 0\n");
    writeProc("meminfo", "MemTotal: 8000000 kB\nMemAvailable: 5000000 kB\n");
    qdtest::LogCapture log;
    QDMemory::logMemoryInfo(true);
    const std::uint64_t allocated = 256 * pageSize() / 1024;
    EXPECT_EQ((std::vector<std::string>{
                  "Current allocated physical memory(KB): " + std::to_string(allocated) + "KB",
                  "Current allocated page size (KB): 0KB",
                  "Current available physical memory(KB): 5000000KB",
                  "Current max usable memory(KB): 8000000KB",
              }),
              log.messages());
}

// Looks the statistics up by name, as other code would; the handles are asserted first because the
// checks below dereference them.
TEST(QDMemory, MemoryStatisticsAreRegisteredByName)
{
    using Handle = QDTrace::StatType<QDTrace::SampleAccumulator>;
    const auto allocated = Handle::getInstance("allocated_mem");
    const auto virtualMem = Handle::getInstance("virtual_mem");
    ASSERT_TRUE(allocated);
    ASSERT_TRUE(virtualMem);
    EXPECT_EQ("active memory in use by application", allocated->getDescription());
    EXPECT_EQ("virtual memory assigned to application", virtualMem->getDescription());
    EXPECT_STREQ("MB", allocated->getUnitLabel());
}

// Uses the real proc folder, so only relations between the figures can be checked. It relies on
// the fixture above having put the root and the limit back.
TEST(QDMemory, RealFiguresAreConsistent)
{
    QDMemory::updateMemoryInfo();
    EXPECT_GT(QDMemory::getCurrentRSS(), 0u);
    EXPECT_GT(QDMemory::getAllocatedMemKB(), 0u);
    EXPECT_GT(QDMemory::getMaxPhysicalMemKB(), QDMemory::getAllocatedMemKB());
    EXPECT_LE(QDMemory::getAvailableMemKB(), QDMemory::getMaxPhysicalMemKB());
    EXPECT_TRUE(QDMemory::tryToAlloc(nullptr, 1024));
}

} // namespace
