/*
 * Checks system information, memory statistics, frame-rate logging and gzip helpers by feeding
 * them known input and comparing exact results. Processor and kernel tests run tables of cases
 * first, then compare the live machine with a second source. Memory tests point the process-wide
 * proc root at a temporary directory, so that setting has to be put back before the real figures
 * are read. Frame tests move a clock and post one event per frame, then read the captured log.
 * Gzip tests pack and unpack files in a temporary home and look for leftovers after success and
 * failure.
 */
#include "qdsys.h"

#include "qddate.h"
#include "qdevents.h"
#include "qdlogcapture.h"
#include "qdmemory.h"
#include "qdrunframe.h"
#include "qdtemphome.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/utsname.h>

namespace
{

// Splits on newlines, which are dropped. A final newline adds no empty entry: "a\nb\n" gives two
// lines, so the size of the result equals the number of lines written.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
    {
        lines.push_back(line);
    }
    return lines;
}

// A processor description with chosen brand, frequency and SSE words.
class FixedProcessorInfo : public QDProcessorInfoLinuxImpl
{
public:
    // The identity is built by a static function because the base class needs it finished before
    // this object exists. An override of a virtual method would come too late for a value the base
    // constructor reads.
    FixedProcessorInfo(const std::string& brand, double megahertz, std::uint64_t featureBits = 0,
                       const std::string& features = std::string())
        : QDProcessorInfoLinuxImpl(identity(brand, megahertz, featureBits, features))
    {
    }

private:
    static QDCPUIdentity identity(const std::string& brand, double megahertz, std::uint64_t featureBits,
                                  const std::string& features)
    {
        QDCPUIdentity result;
        result.mBrand = brand;
        result.mVendor = "AuthenticAMD";
        // With the vendor above, family 15 and extended family 10 are what make getFamily() return
        // "AMD Zen 3" in the stream test; changing either number changes that expectation.
        result.mFamily = 15;
        result.mExtendedFamily = 10;
        // The identity holds hertz while the tests speak in megahertz: 3000.5 becomes 3000500000
        // here and has to come back as 3000.5 from getMHz().
        result.mFrequencyHz = megahertz * 1000000.0;
        result.mFeatureBits = featureBits;
        result.mFeatures = features;
        return result;
    }
};

TEST(QDCPUInfo, CPUStringShowsOnlyAPlausibleFrequency)
{
    struct Case
    {
        const char* brand;
        double megahertz;
        const char* expected;
    };
    // Both limits are exclusive: 200.0 and 10000.0 are left out of the text, while 200.25 and
    // 9999.0 are shown. The other rows check that the brand is trimmed at both ends and that an
    // empty brand leaves no space before the bracket.
    const Case cases[] = {
        {"Brand X", 3000.5, "Brand X (3000.5 MHz)"},
        {"Brand X", 200.0, "Brand X"},
        {"Brand X", 200.25, "Brand X (200.25 MHz)"},
        {"Brand X", 9999.0, "Brand X (9999 MHz)"},
        {"Brand X", 10000.0, "Brand X"},
        {"  Brand X  ", 0.0, "Brand X"},
        {"", 2500.0, "(2500 MHz)"},
    };
    for (const Case& c : cases)
    {
        const FixedProcessorInfo impl(c.brand, c.megahertz);
        const QDCPUInfo cpu{QDProcessorInfo(impl)};
        EXPECT_EQ(c.expected, cpu.getCPUString()) << c.megahertz;
        // The number itself is returned even when the text hides it, so 10000.0 still comes back
        // from getMHz() although the string is just "Brand X".
        EXPECT_DOUBLE_EQ(c.megahertz, cpu.getMHz());
    }
}

TEST(QDCPUInfo, SSEVersionsFollowTheExtensions)
{
    struct Case
    {
        std::uint64_t bits;
        const char* features;
        std::vector<std::string> versions;
    };
    // These are the SSE and SSE2 positions in the CPUID feature word. The older two extensions are
    // read from bits, the later ones from words in the feature string.
    const std::uint64_t sse = 1u << 25;
    const std::uint64_t sse2 = 1u << 26;
    // The third row lists its words out of order to show that the result has an order of its own,
    // and that SSE3 and SSSE3 are told apart as "3" and "3S". The last row shows that no version
    // implies another: SSE2 with SSE4.1 gives "2" and "4.1", without "1" or "3".
    const Case cases[] = {
        {0, "", {}},
        {sse | sse2, "", {"1", "2"}},
        {sse | sse2, "SSE4A SSE4.2 SSSE3 SSE3 SSE4.1", {"1", "2", "3", "3S", "4.1", "4.2", "4a"}},
        {sse2, "SSE4.1", {"2", "4.1"}},
    };
    for (const Case& c : cases)
    {
        const FixedProcessorInfo impl("B", 1000.0, c.bits, c.features);
        const QDCPUInfo cpu{QDProcessorInfo(impl)};
        const QDSD& list = cpu.getSSEVersions();
        ASSERT_TRUE(list.isArray());
        std::vector<std::string> versions;
        for (auto it = list.beginArray(); it != list.endArray(); ++it)
        {
            versions.push_back(it->asString());
        }
        EXPECT_EQ(c.versions, versions) << c.features;
        EXPECT_EQ((c.bits & sse) != 0, cpu.hasSSE());
        EXPECT_EQ((c.bits & sse2) != 0, cpu.hasSSE2());
        EXPECT_FALSE(cpu.hasAltivec());
    }
}

TEST(QDCPUInfo, StreamEndsWithTheFlags)
{
    const FixedProcessorInfo impl("Brand X", 3000.5, 1u << 25, "SSE3");
    const QDCPUInfo cpu{QDProcessorInfo(impl)};
    std::ostringstream out;
    out << cpu;
    const std::string text = out.str();
    // The processor description has to open the output. It is then cut off by its length, so the
    // comparison below covers the flag block alone and does not depend on the description's
    // wording.
    ASSERT_EQ(0u, text.find(impl.getCPUFeatureDescription()));
    EXPECT_EQ("->mHasSSE:     1\n"
              "->mHasSSE2:    0\n"
              "->mHasSSE3:    1\n"
              "->mHasSSE3S:    0\n"
              "->mHasSSE41:    0\n"
              "->mHasSSE42:    0\n"
              "->mHasSSE4a:    0\n"
              "->mHasAltivec: 0\n"
              "->mCPUMHz:     3000.5\n"
              "->mCPUString:  Brand X (3000.5 MHz)\n",
              text.substr(impl.getCPUFeatureDescription().size()));
    EXPECT_EQ("AMD Zen 3", cpu.getFamily());
}

TEST(QDCPUInfo, ProcessCPUMatchesTheProcessorDescription)
{
    const QDProcessorInfo info;
    EXPECT_DOUBLE_EQ(info.getCPUFrequency(), gSysCPU.getMHz());
    EXPECT_EQ(info.getCPUFamilyName(), gSysCPU.getFamily());
    // Position zero means the string starts with the brand; a frequency in brackets may follow it,
    // depending on the machine.
    EXPECT_EQ(0u, gSysCPU.getCPUString().find(info.getCPUBrandName()));
#if defined(__x86_64__)
    // Every x86-64 processor has SSE and SSE2, so the first two entries are certain on any such
    // machine. The size is asserted first because the lines below index into the list.
    ASSERT_GE(gSysCPU.getSSEVersions().size(), 2u);
    EXPECT_EQ("1", gSysCPU.getSSEVersions()[0].asString());
    EXPECT_EQ("2", gSysCPU.getSSEVersions()[1].asString());
#endif
}

TEST(QDOSInfo, KernelReleaseNumbers)
{
    struct Case
    {
        const char* release;
        bool ok;
        std::int64_t major, minor, patch;
    };
    // Up to three numbers are read from the front and parts that are absent count as 0, so "4.19"
    // gives 4, 19, 0. Reading ends at the first part that is not a number: "6..2" has an empty
    // minor, and the 2 behind it is not taken as the patch. Without a leading number the parse
    // fails.
    const Case cases[] = {
        {"6.1.0-18-amd64", true, 6, 1, 0},
        {"5.15.153.1-microsoft-standard-WSL2", true, 5, 15, 153},
        {"4.19", true, 4, 19, 0},
        {"3", true, 3, 0, 0},
        {"6.8.0rc1", true, 6, 8, 0},
        {"6..2", true, 6, 0, 0},
        {"", false, 0, 0, 0},
        {"linux-6.1", false, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        // Starting at -1 shows that the zeros were written by the parser; for "3" the minor and
        // patch have to change from -1 to 0. After a failed parse the values are not looked at.
        std::int64_t major = -1, minor = -1, patch = -1;
        EXPECT_EQ(c.ok, QDOSInfo::parseKernelRelease(c.release, major, minor, patch)) << c.release;
        if (c.ok)
        {
            EXPECT_EQ(c.major, major) << c.release;
            EXPECT_EQ(c.minor, minor) << c.release;
            EXPECT_EQ(c.patch, patch) << c.release;
        }
    }
}

TEST(QDOSInfo, PrettyNameFromOSRelease)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    // The key has to match from the start of a line, hence the XPRETTY_NAME row. Either kind of
    // quote, or none, may enclose the value; double quotes inside single quotes stay, and
    // backslash escapes inside double quotes are resolved. A missing key gives an empty string.
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Single \"quoted\"'", "Single \"quoted\""},
        {"PRETTY_NAME=Bare", "Bare"},
        {"PRETTY_NAME=\"Escaped \\\"name\\\" \\$x\"", "Escaped \"name\" $x"},
        {"XPRETTY_NAME=\"no\"\n", ""},
        {"NAME=Debian\n", ""},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.expected, QDOSInfo::prettyNameFromOSRelease(c.text)) << c.text;
    }
}

TEST(QDOSInfo, DescribesTheRunningKernel)
{
    const QDOSInfo* os = QDOSInfo::getInstance();
    ASSERT_NE(nullptr, os);
    struct utsname un = {};
    // The kernel is asked directly, so the expected strings below come from a source other than
    // the object under test.
    ASSERT_EQ(0, uname(&un));
    std::int64_t major = 0, minor = 0, patch = 0;
    ASSERT_TRUE(QDGetLinuxOSInfo(major, minor, patch));
    EXPECT_GT(major, 0);

    EXPECT_EQ(std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch),
              os->getOSVersionString());
    // A prefix check, since the simple string may carry more text after the release.
    EXPECT_EQ(0u, os->getOSStringSimple().find(std::string("Linux ") + un.release));
    EXPECT_EQ(os->getOSStringSimple() + " " + un.sysname + " " + un.release + " " + un.version + " " +
                  un.machine,
              os->getOSString());
    // This is the width of the running process, taken from its pointers: 8 bytes give 64. A 32-bit
    // build on a 64-bit kernel would expect 32.
    EXPECT_EQ(static_cast<std::int32_t>(sizeof(void*) * 8), os->getOSBitness());

    std::ostringstream out;
    out << *os;
    EXPECT_EQ(os->getOSString(), out.str());
}

// The text after the time stamp, which the test cannot know.
std::vector<std::string> memoryLinesAfterStamp(const std::string& text)
{
    // Static, so the pattern is compiled once for all calls. The anchor at the start makes the
    // stamp the first thing on the line, and the suffix taken below then begins right after the
    // "<mem> " mark.
    static const std::regex stamp("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ <mem> ");
    std::vector<std::string> result;
    for (const std::string& line : splitLines(text))
    {
        std::smatch match;
        // The ASSERT macros need a function that returns void, so a line without a stamp is
        // recorded as a failure and the loop goes on.
        EXPECT_TRUE(std::regex_search(line, match, stamp)) << line;
        result.push_back(match.suffix());
    }
    return result;
}

TEST(QDMemoryInfo, StreamAlignsKeysAndFormatsByType)
{
    QDSD stats;
    stats["a"] = 5;
    stats["abc"] = -123456;
    stats["r"] = 2.34;
    stats["s"] = "text";
    std::ostringstream out;
    // A precision unlike the stream's default, so that the check at the end can tell whether the
    // caller's setting was put back.
    out.precision(3);
    QDMemoryInfo::streamStatsMap(out, stats);
    // Keys are padded on the left to the longest one, here "abc" with three characters. Integers
    // are also padded so that they end in the same column; reals and strings follow after one
    // space. The real shows one decimal, 2.34 as 2.3, although the caller's precision is 3.
    EXPECT_EQ((std::vector<std::string>{
                  "  a:            5",
                  "abc:      -123456",
                  "  r: 2.3",
                  "  s: 'text'",
              }),
              memoryLinesAfterStamp(out.str()));
    // The caller's format survives.
    EXPECT_EQ(3, out.precision());
    EXPECT_FALSE(out.flags() & std::ios::fixed);
}

TEST(QDMemoryInfo, StreamWritesDatesInTheirTextForm)
{
    QDSD stats;
    const QDDate when = QDDate::now();
    stats["timestamp"] = when;
    std::ostringstream expected;
    // The same date object is written on both sides, so the current time does not affect the
    // result. With a single key there is no padding in front of it.
    expected << "timestamp: " << when;
    std::ostringstream out;
    QDMemoryInfo::streamStatsMap(out, stats);
    EXPECT_EQ(std::vector<std::string>{expected.str()}, memoryLinesAfterStamp(out.str()));
}

// Gives each test an empty proc tree of its own. The root is a process-wide setting, so two such
// fixtures cannot be alive at once with different trees.
class QDMemoryInfoProcTest : public qdtest::TempHomeTest
{
protected:
    QDMemoryInfoProcTest()
    {
        // The directories come first because writeProc() opens files without creating their
        // parents.
        std::filesystem::create_directories(mHome.path("proc/self"));
        QDMemory::setProcRoot(mHome.path("proc"));
    }
    // Later tests in the same process read the real figures, so the root must not keep pointing at
    // a directory that is about to go away.
    ~QDMemoryInfoProcTest() override { QDMemory::setProcRoot("/proc"); }

    void writeProc(const std::string& relative, const std::string& text)
    {
        std::ofstream out(mHome.path("proc/" + relative), std::ios::binary);
        out << text;
    }
};

TEST_F(QDMemoryInfoProcTest, StatsMapTakesTheSystemFigures)
{
    writeProc("meminfo", "MemTotal: 8000000 kB\nMemFree: 1000 kB\nActive: 2000 kB\nInactive: 3000 kB\n"
                         "Unevictable: 4000 kB\n");
    writeProc("vmstat", "pgactivate 11\npswpin 12\npswpout 13\npgfault 99999999999\n");
    // The peak is larger than the current resident size, as in a real process, so a mix-up of
    // VmHWM and VmRSS would show.
    writeProc("self/status",
              "Name:\tqdcommon_tests\nVmHWM:\t  7000 kB\nVmRSS:\t  6000 kB\nVmSize:\t 90000 kB\n");

    // The capture has to exist before the load, since warnings written earlier would be missed.
    qdtest::LogCapture log;
    const QDSD stats = QDMemoryInfo::loadStatsMap();
    EXPECT_FALSE(log.contains(QDError::LEVEL_WARN, "Unable"));

    struct Expected
    {
        const char* key;
        int value;
    };
    // Each figure has its own value, so a key filled from the wrong line fails. The wired figure
    // comes from Unevictable, and Faults from pgfault: 99999999999 is above 2147483647 and ends at
    // that limit.
    const Expected expected[] = {
        {"Pages free KB", 1000},
        {"Pages active KB", 2000},
        {"Pages inactive KB", 3000},
        {"Pages wired KB", 4000},
        {"Page reactivations", 11},
        {"Page-ins", 12},
        {"Page-outs", 13},
        // Larger than a QDSD integer holds: pinned, not wrapped.
        {"Faults", std::numeric_limits<std::int32_t>::max()},
        {"Basic virtual memory KB", 90000},
        {"Basic resident memory KB", 6000},
        {"Basic max resident memory KB", 7000},
    };
    for (const Expected& e : expected)
    {
        // The type is checked apart from the value because the log formats by type: an integer is
        // lined up in a column, a real is not.
        EXPECT_TRUE(stats[e.key].isInteger()) << e.key;
        EXPECT_EQ(e.value, stats[e.key].asInteger()) << e.key;
    }
    EXPECT_TRUE(stats["timestamp"].isDate());
    // The text written above holds no figure to compare these with, so the checks stop at type and
    // presence.
    EXPECT_TRUE(stats["Task context switch count"].isInteger());
    EXPECT_TRUE(stats["Task page-ins"].isInteger());
    EXPECT_TRUE(stats.has("Basic new thread policy"));
}

TEST_F(QDMemoryInfoProcTest, UnreadableFiguresAreLeftOutWithWarnings)
{
    qdtest::LogCapture log;
    // The proc tree exists but holds no files, so both the memory and the task figures fail in one
    // call.
    const QDSD stats = QDMemoryInfo::loadStatsMap();
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Unable to collect memory information"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Unable to collect task information"));
    EXPECT_TRUE(stats["timestamp"].isDate());
    for (const char* key : {"Pages free KB", "Faults", "Basic resident memory KB"})
    {
        // A figure that could not be read is absent instead of zero, which a reader could take for
        // a real value. The time stamp is still set, so the map is not empty.
        EXPECT_FALSE(stats.has(key)) << key;
    }
}

TEST(QDMemoryInfo, RealFiguresArePlausible)
{
    QDMemoryInfo info;
    const QDSD& stats = info.getStatsMap();
    const std::uint64_t installed = info.getPhysicalMemoryKB();
    EXPECT_GT(installed, 0u);
    for (const char* key :
         {"Pages free KB", "Pages active KB", "Basic virtual memory KB", "Basic resident memory KB",
          "Basic max resident memory KB", "Faults", "Task context switch count"})
    {
        // Asserted, because a missing or differently typed figure would make the comparisons below
        // meaningless.
        ASSERT_TRUE(stats[key].isInteger()) << key;
        EXPECT_GE(stats[key].asInteger(), 0) << key;
    }
    const int resident = stats["Basic resident memory KB"].asInteger();
    EXPECT_GT(resident, 0);
    // These relations hold on any machine: the resident size can equal its own peak but not exceed
    // it, and resident pages are part of the virtual size.
    EXPECT_LE(resident, stats["Basic max resident memory KB"].asInteger());
    EXPECT_LE(resident, stats["Basic virtual memory KB"].asInteger());
    EXPECT_LT(static_cast<std::uint64_t>(resident), installed);

    std::ostringstream out;
    out << info.refresh();
    // One line is written for each entry, so equal counts show that no key was dropped and none
    // spread over two lines.
    EXPECT_EQ(stats.size(), splitLines(out.str()).size());
}

// A watcher on a pump of its own, driven by a clock the test moves.
class FrameWatcherTest : public ::testing::Test
{
protected:
    static constexpr const char* PUMP = "FrameWatcherTest";

    // One frame per step until the given seconds have passed.
    void runFrames(double seconds, double step)
    {
        // Adding one half rounds to the nearest count, since the cast alone would drop a frame if
        // the quotient fell just below a whole number. For example 20 / 1.25 gives 16 frames and
        // 20 / 0.625 gives 32.
        const int frames = static_cast<int>(seconds / step + 0.5);
        for (int i = 0; i < frames; ++i)
        {
            // The clock moves first, so the frame is seen at the end of its step.
            mClock.advance(step);
            EXPECT_FALSE(QDEventPumps::getInstance()->obtain(PUMP).post(QDSD()));
        }
    }

    std::vector<std::string> rateLines() const
    {
        std::vector<std::string> lines;
        for (const std::string& message : mLog.messages())
        {
            if (message.find("framerate") != std::string::npos)
            {
                // The captured message shows a line break as a backslash and an "n", so the search
                // is for those two characters. Cutting there keeps the rate line and drops the
                // memory figures; a message without a break is kept whole.
                lines.push_back(message.substr(0, message.find("\\n")));
            }
        }
        return lines;
    }

    // Fixture members are built before the test body and destroyed after it, so the clock and the
    // capture outlive every watcher the tests create.
    qdtest::TestClock mClock;
    qdtest::LogCapture mLog;
};

TEST_F(FrameWatcherTest, LogsOnlyPeriodsSlowerThanEveryRememberedOne)
{
    FrameWatcher watcher(PUMP);
    // This frame is posted before the clock moves and marks the start of the first period. The 19
    // frames after it reach 19 seconds, one short of a report.
    EXPECT_FALSE(QDEventPumps::getInstance()->obtain(PUMP).post(QDSD()));
    runFrames(19.0, 1.0);
    EXPECT_TRUE(rateLines().empty());

    runFrames(1.0, 1.0);
    // Twenty frames in 20 seconds make 1.0. With nothing to compare against, the first period is
    // reported as the initial rate.
    ASSERT_EQ(std::vector<std::string>{" initial framerate 1.0"}, rateLines());
    // The report carries the memory figures.
    EXPECT_NE(std::string::npos, mLog.messages().back().find(" <mem> "));

    // Equal to the slowest: quiet. Faster: quiet. Slower: logged with the
    // span of the earlier samples.
    runFrames(20.0, 1.0);
    // A step of 0.5 gives 40 frames in 20 seconds, a rate of 2.0, which is above the remembered
    // 1.0 and stays quiet.
    runFrames(20.0, 0.5);
    EXPECT_EQ(1u, rateLines().size());
    runFrames(20.0, 1.25);
    // Sixteen frames in 20 seconds make 0.8, below all three earlier periods, whose 3 * 20 seconds
    // are the 60 in the text.
    EXPECT_EQ(" slowest framerate for last 60 seconds 0.8", rateLines().back());
}

TEST_F(FrameWatcherTest, SlowPeriodsAgeOutOfTheRing)
{
    FrameWatcher watcher(PUMP);
    EXPECT_FALSE(QDEventPumps::getInstance()->obtain(PUMP).post(QDSD()));
    runFrames(20.0, 1.0);
    ASSERT_EQ(1u, rateLines().size());

    // 30 faster periods push the slow one out of the ring.
    runFrames(30 * 20.0, 0.5);
    EXPECT_EQ(1u, rateLines().size());
    // 32 frames in 20 seconds make 1.6. That is slower than the remembered 2.0 but faster than the
    // first period's 1.0, so a report here proves that the first one was forgotten. The span is 30
    // * 20 = 600 seconds.
    runFrames(20.0, 0.625);
    ASSERT_EQ(2u, rateLines().size());
    EXPECT_EQ(" slowest framerate for last 600 seconds 1.6", rateLines().back());
}

TEST_F(FrameWatcherTest, DestroyedWatcherStopsListening)
{
    {
        // The inner block ends the watcher's life while the pump lives on, so the listener can be
        // looked up by name before and after.
        FrameWatcher watcher(PUMP);
        EXPECT_TRUE(QDEventPumps::getInstance()->obtain(PUMP).getListener("FrameWatcher").connected());
    }
    EXPECT_FALSE(QDEventPumps::getInstance()->obtain(PUMP).getListener("FrameWatcher").connected());
    // The name is free again.
    FrameWatcher again(PUMP);
    EXPECT_TRUE(QDEventPumps::getInstance()->obtain(PUMP).getListener("FrameWatcher").connected());
}

class GzipFileTest : public qdtest::TempHomeFileTest
{
protected:
    bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }

    // Bytes that compress poorly, so the compressed file spans several reads.
    static std::string noise(std::size_t size)
    {
        std::string text(size, '\0');
        std::uint32_t state = 12345;
        for (char& c : text)
        {
            state = state * 1103515245u + 12345u;
            // The fixed start value makes the bytes the same in each run. The top byte is taken
            // because the low bits of such a generator repeat after a short cycle; the first byte
            // comes out as 211.
            c = static_cast<char>(state >> 24);
        }
        return text;
    }
};

TEST_F(GzipFileTest, RoundTrips)
{
    // The length is given for the third case because a zero byte would otherwise end the string at
    // once. The last two cover opposite extremes: 200000 equal bytes shrink to very little, while
    // the noise stays large.
    const std::string cases[] = {std::string(), "hello\n", std::string("\0\1\2\0", 4),
                                 std::string(200000, 'a'), noise(100000)};
    for (const std::string& contents : cases)
    {
        SCOPED_TRACE(contents.size());
        writeFile("source", contents);
        ASSERT_TRUE(gzip_file(path("source"), path("packed.gz")));
        const std::string packed = readFile("packed.gz");
        ASSERT_GE(packed.size(), 2u);
        // Every gzip file starts with these two bytes. The size is asserted first so that a short
        // result fails there.
        EXPECT_EQ("\x1f\x8b", packed.substr(0, 2));

        ASSERT_TRUE(gunzip_file(path("packed.gz"), path("unpacked")));
        EXPECT_EQ(contents, readFile("unpacked"));
        // The destination name with ".t" added must not be left behind after either direction
        // succeeds.
        EXPECT_FALSE(exists("packed.gz.t"));
        EXPECT_FALSE(exists("unpacked.t"));
    }
}

TEST_F(GzipFileTest, SuccessReplacesAnExistingDestination)
{
    writeFile("source", "new contents");
    writeFile("packed.gz", "old");
    writeFile("unpacked", "old");
    ASSERT_TRUE(gzip_file(path("source"), path("packed.gz")));
    ASSERT_TRUE(gunzip_file(path("packed.gz"), path("unpacked")));
    EXPECT_EQ("new contents", readFile("unpacked"));
}

TEST_F(GzipFileTest, MissingSourceOrUnwritableDestinationFails)
{
    // A valid archive is needed for the last unpacking attempt below, so that it can fail on
    // account of its destination alone.
    writeFile("source", "data");
    ASSERT_TRUE(gzip_file(path("source"), path("packed.gz")));

    EXPECT_FALSE(gzip_file(path("missing"), path("out.gz")));
    EXPECT_FALSE(gunzip_file(path("missing.gz"), path("out")));
    EXPECT_FALSE(exists("out.gz"));
    EXPECT_FALSE(exists("out.gz.t"));
    EXPECT_FALSE(exists("out"));
    EXPECT_FALSE(exists("out.t"));

    EXPECT_FALSE(gzip_file(path("source"), path("no/such/dir/out.gz")));
    EXPECT_FALSE(gunzip_file(path("packed.gz"), path("no/such/dir/out")));
    // The missing directories are not created on the way to the failure.
    EXPECT_FALSE(exists("no"));
}

TEST_F(GzipFileTest, UnreadableSourceIsReported)
{
    // On Linux a directory can be opened for reading but not read, so this reaches the read error
    // and not the failed open that a missing file gives.
    std::filesystem::create_directory(path("folder"));
    qdtest::LogCapture log;
    EXPECT_FALSE(gzip_file(path("folder"), path("out.gz")));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Error reading " + path("folder")));
    EXPECT_FALSE(exists("out.gz"));
    EXPECT_FALSE(exists("out.gz.t"));
}

TEST_F(GzipFileTest, BadCompressedInputLeavesTheDestinationAlone)
{
    writeFile("source", noise(100000));
    ASSERT_TRUE(gzip_file(path("source"), path("packed.gz")));
    const std::string packed = readFile("packed.gz");

    std::string corrupt = packed;
    // Exclusive-or with a nonzero value changes each of the 64 bytes for certain, whatever they
    // held; overwriting with a constant could leave some as they were.
    for (std::size_t i = packed.size() / 2; i < packed.size() / 2 + 64; ++i)
    {
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5a);
    }
    std::string badTrailer = packed;
    // A gzip file ends with a four-byte checksum and a four-byte length, so this flips one bit in
    // the checksum. The data itself unpacks in full, and the fault shows only at the very end.
    badTrailer[packed.size() - 8] = static_cast<char>(badTrailer[packed.size() - 8] ^ 1);
    // Cutting four bytes removes the length but keeps the checksum. Plain text and an empty file
    // are here because zlib's file reading passes the first through unchanged and takes the second
    // for a normal end, so neither fails by itself.
    const std::string inputs[] = {
        corrupt,    packed.substr(0, packed.size() / 2), packed.substr(0, packed.size() - 4),
        badTrailer, "plain text, not compressed",        std::string()};
    for (const std::string& input : inputs)
    {
        SCOPED_TRACE(input.size());
        writeFile("bad.gz", input);
        // Written anew for each input, so every round starts with a destination whose survival can
        // be checked.
        writeFile("unpacked", "previous");
        // A capture per input, so a message from an earlier round cannot satisfy the count below.
        qdtest::LogCapture log;
        EXPECT_FALSE(gunzip_file(path("bad.gz"), path("unpacked")));
        EXPECT_EQ("previous", readFile("unpacked"));
        EXPECT_FALSE(exists("unpacked.t"));
        EXPECT_GE(log.size(), 1u);
    }
}

} // namespace
