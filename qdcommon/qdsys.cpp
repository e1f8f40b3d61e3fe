/*
 * Gathers facts about the system, processor and process memory, watches the frame rate, and
 * compresses or expands whole files. The three info classes collect their data on construction and
 * print it through stream, which their output operators call. Memory figures are picked out of
 * proc texts by small lookup tables and land in one QDSD map. The frame watcher is driven by pump
 * events and, on a new slowest period, logs a freshly built memory report. The two gzip functions
 * stand apart and share only their buffer size and temporary-file handling.
 */
#include "qdsys.h"

#include "qddate.h"
#include "qderror.h"
#include "qderrorrecorders.h"
#include "qdfile.h"
#include "qdmemory.h"
#include "qdsdserialize.h"
#include "qdstring.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <limits>
#include <sstream>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

QDCPUInfo gSysCPU;
// Its constructor reads the figure tables defined further down. They hold only constants and so
// are filled before constructors run; values computed at startup could still be missing here.
QDMemoryInfo gSysMemory;

namespace
{
// Figures are 64-bit on this platform; QDSD integers hold 32 bits, so larger
// figures are pinned at the largest one instead of wrapping negative.
QDSD clampedInteger(std::uint64_t value)
{
    // The comparison is made at 64 bits, before the narrowing: 3000000000 gives 2147483647.
    return static_cast<std::int32_t>(
        std::min<std::uint64_t>(value, static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())));
}

// Pairs a field name to look up in a proc text with the key its value gets in the stats map.
struct ProcFigure
{
    const char* mField;
    const char* mKey;
};

const ProcFigure sMeminfoFigures[] = {{"MemFree", "Pages free KB"},
                                      {"Active", "Pages active KB"},
                                      {"Inactive", "Pages inactive KB"},
                                      {"Unevictable", "Pages wired KB"}};

const ProcFigure sVmstatFigures[] = {{"pgactivate", "Page reactivations"},
                                     {"pswpin", "Page-ins"},
                                     {"pswpout", "Page-outs"},
                                     {"pgfault", "Faults"}};

const ProcFigure sStatusFigures[] = {{"VmSize", "Basic virtual memory KB"},
                                     {"VmRSS", "Basic resident memory KB"},
                                     {"VmHWM", "Basic max resident memory KB"}};

void addFigures(QDSD& stats, const std::string& text, const ProcFigure* begin, const ProcFigure* end)
{
    for (const ProcFigure* figure = begin; figure != end; ++figure)
    {
        std::uint64_t value = 0;
        // A field that is not found adds no key, so readers of the map must expect gaps rather
        // than zeros.
        if (qdsys::procField(text, figure->mField, value))
        {
            stats[figure->mKey] = clampedInteger(value);
        }
    }
}

std::string readOSReleasePrettyName()
{
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"})
    {
        // The first file that opens decides, even if it holds no PRETTY_NAME; the second is tried
        // only when the first cannot be opened.
        std::ifstream in(path);
        if (in)
        {
            std::ostringstream text;
            text << in.rdbuf();
            return QDOSInfo::prettyNameFromOSRelease(text.str());
        }
    }
    return std::string();
}

// The process's watcher, listening on "mainloop" for the life of the program.
FrameWatcher sFrameWatcher;
} // namespace

QDOSInfo::QDOSInfo()
{
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;
    // On failure the three numbers keep their zeros, and the version string becomes "0.0.0".
    const bool known = QDGetLinuxOSInfo(major, minor, patch);
    const auto narrow = [](std::int64_t value)
    {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(
            value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    };
    mMajorVer = narrow(major);
    mMinorVer = narrow(minor);
    mBuild = narrow(patch);

    struct utsname un = {};
    const bool haveUname = uname(&un) != -1;
    // Both the parsed release and the uname data are needed for the short text. With release
    // "6.1.0-18-amd64" it starts as "Linux 6.1.0-18-amd64", and the distribution's name follows
    // when one was found.
    if (known && haveUname)
    {
        mOSStringSimple = std::string("Linux ") + un.release;
        const std::string pretty = readOSReleasePrettyName();
        if (!pretty.empty())
        {
            mOSStringSimple += " " + pretty;
        }
    }
    else
    {
        mOSStringSimple = "Unable to collect OS info";
    }

    mOSString = mOSStringSimple;
    if (haveUname)
    {
        mOSString += std::string(" ") + un.sysname + " " + un.release + " " + un.version + " " + un.machine;
    }

    mOSVersionString =
        std::to_string(mMajorVer) + "." + std::to_string(mMinorVer) + "." + std::to_string(mBuild);
    // Measures the pointer width of this build: 8 bytes give 64.
    mOSBitness = static_cast<std::int32_t>(sizeof(void*) * 8);
    QD_LOG_INFO("QDOSInfo") << "OS bitness: " << mOSBitness;
}

void QDOSInfo::stream(std::ostream& s) const
{
    s << mOSString;
}

std::ostream& operator<<(std::ostream& s, const QDOSInfo& info)
{
    info.stream(s);
    return s;
}

// Reads up to three numbers, each followed by a dot if another is to come. "6.1.0-18-amd64" gives
// 6, 1, 0 and stops at the dash; "6.1" gives 6, 1, 0 because the third slot keeps its zero. The
// outputs are written only on success, so callers can preset them.
bool QDOSInfo::parseKernelRelease(const std::string& release, std::int64_t& major, std::int64_t& minor,
                                  std::int64_t& patch)
{
    std::int64_t numbers[3] = {0, 0, 0};
    const char* pos = release.data();
    const char* const end = release.data() + release.size();
    for (int i = 0; i < 3; ++i)
    {
        auto [next, ec] = std::from_chars(pos, end, numbers[i]);
        // Covers both a missing number and one too large for 64 bits; from_chars leaves the slot
        // at 0 in either case. Only the first number is required.
        if (ec != std::errc())
        {
            if (i == 0)
            {
                return false;
            }
            break;
        }
        pos = next;
        if (pos == end || *pos != '.')
        {
            break;
        }
        ++pos;
    }
    major = numbers[0];
    minor = numbers[1];
    patch = numbers[2];
    return true;
}

std::string QDOSInfo::prettyNameFromOSRelease(const std::string& text)
{
    static const std::string key = "PRETTY_NAME=";
    std::istringstream lines(text);
    std::string line;
    std::string result;
    // The loop runs to the end of the text instead of returning at the first match, so a later
    // PRETTY_NAME line replaces an earlier one.
    while (std::getline(lines, line))
    {
        if (line.compare(0, key.size(), key) != 0)
        {
            continue;
        }
        // Shell-style value: quoted with " or ', or bare; a backslash makes
        // the next character literal except inside single quotes.
        result.clear();
        // Holds the quote character now open, or 0 outside quotes. The other kind of quote is then
        // plain text: the value "A 'B'" in double quotes yields A 'B' with its single quotes kept.
        char quote = 0;
        for (std::size_t i = key.size(); i < line.size(); ++i)
        {
            const char c = line[i];
            if (quote == '\'')
            {
                if (c == '\'')
                {
                    quote = 0;
                }
                else
                {
                    result += c;
                }
            }
            else if (c == '\\' && i + 1 < line.size())
            {
                // Takes the next character and steps over it, so an escaped quote does not close
                // the value. A backslash at the very end of the line has no successor and is kept
                // as text by the last branch.
                result += line[++i];
            }
            else if (c == '"' || c == '\'')
            {
                if (quote == c)
                {
                    quote = 0;
                }
                else if (!quote)
                {
                    quote = c;
                }
                else
                {
                    result += c;
                }
            }
            else
            {
                result += c;
            }
        }
    }
    QDStringUtilBase<char>::trim(result);
    return result;
}

// Returns false when uname fails or the release does not start with a number; the arguments are
// unchanged in both cases.
bool QDGetLinuxOSInfo(std::int64_t& major, std::int64_t& minor, std::int64_t& patch)
{
    struct utsname un = {};
    if (uname(&un) == -1)
    {
        return false;
    }
    return QDOSInfo::parseKernelRelease(un.release, major, minor, patch);
}

QDCPUInfo::QDCPUInfo() : QDCPUInfo(QDProcessorInfo())
{
}

// Copies the answers into plain fields once, so the getters do not query the processor object
// again. The object itself is kept as well, because stream prints its feature description.
QDCPUInfo::QDCPUInfo(const QDProcessorInfo& info) : mInfo(info)
{
    mHasSSE = info.hasSSE();
    mHasSSE2 = info.hasSSE2();
    mHasSSE3 = info.hasSSE3();
    mHasSSE3S = info.hasSSE3S();
    mHasSSE41 = info.hasSSE41();
    mHasSSE42 = info.hasSSE42();
    mHasSSE4a = info.hasSSE4a();
    mHasAltivec = info.hasAltivec();
    mCPUMHz = info.getCPUFrequency();
    mFamily = info.getCPUFamilyName();

    std::ostringstream out;
    out << info.getCPUBrandName();
    // Only a plausible frequency is worth showing.
    if (200.0 < mCPUMHz && mCPUMHz < 10000.0)
    {
        out << " (" << mCPUMHz << " MHz)";
    }
    mCPUString = out.str();
    QDStringUtilBase<char>::trim(mCPUString);

    // Starts as an empty array, so a processor without any of these flags still gives an array.
    // With only the first three flags set the result is "1", "2", "3", in table order.
    mSSEVersions = QDSD::emptyArray();
    const std::pair<bool, const char*> versions[] = {
        {mHasSSE, "1"},     {mHasSSE2, "2"},    {mHasSSE3, "3"},  {mHasSSE3S, "3S"},
        {mHasSSE41, "4.1"}, {mHasSSE42, "4.2"}, {mHasSSE4a, "4a"}};
    for (const auto& [present, version] : versions)
    {
        if (present)
        {
            mSSEVersions.append(version);
        }
    }
}

void QDCPUInfo::stream(std::ostream& s) const
{
    s << mInfo.getCPUFeatureDescription();
    s << "->mHasSSE:     " << (mHasSSE ? 1 : 0) << "\n";
    s << "->mHasSSE2:    " << (mHasSSE2 ? 1 : 0) << "\n";
    s << "->mHasSSE3:    " << (mHasSSE3 ? 1 : 0) << "\n";
    s << "->mHasSSE3S:    " << (mHasSSE3S ? 1 : 0) << "\n";
    s << "->mHasSSE41:    " << (mHasSSE41 ? 1 : 0) << "\n";
    s << "->mHasSSE42:    " << (mHasSSE42 ? 1 : 0) << "\n";
    s << "->mHasSSE4a:    " << (mHasSSE4a ? 1 : 0) << "\n";
    s << "->mHasAltivec: " << (mHasAltivec ? 1 : 0) << "\n";
    s << "->mCPUMHz:     " << mCPUMHz << "\n";
    s << "->mCPUString:  " << mCPUString << "\n";
}

std::ostream& operator<<(std::ostream& s, const QDCPUInfo& info)
{
    info.stream(s);
    return s;
}

QDMemoryInfo::QDMemoryInfo()
{
    refresh();
}

std::uint64_t QDMemoryInfo::getPhysicalMemoryKB() const
{
    struct sysinfo info = {};
    if (sysinfo(&info) != 0)
    {
        return 0;
    }
    // The total is counted in units of mem_unit bytes, so it is widened before multiplying:
    // 4194304 units of 4096 bytes give 16777216 KB.
    return (static_cast<std::uint64_t>(info.totalram) * info.mem_unit) >> 10;
}

QDMemoryInfo& QDMemoryInfo::refresh()
{
    // Replaces the whole map, so a figure that can no longer be read disappears instead of keeping
    // its old value.
    mStatsMap = loadStatsMap();
    QD_LOG_DEBUG("QDMemoryInfo") << "Populated mStatsMap:\n"
                                 << [this]()
    {
        std::ostringstream xml;
        QDSDSerialize::toPrettyXML(mStatsMap, xml);
        return xml.str();
    }();
    return *this;
}

// Collects from several sources independently: a source that fails costs its own figures and a
// warning, and the map is returned with whatever was gathered.
QDSD QDMemoryInfo::loadStatsMap()
{
    QDSD stats = QDSD::emptyMap();
    stats["timestamp"] = QDDate::now();

    std::string meminfo;
    std::string vmstat;
    // Both texts must be readable before any system figure is added; one failure leaves out both
    // groups.
    if (qdsys::readProcFile("meminfo", meminfo) && qdsys::readProcFile("vmstat", vmstat))
    {
        addFigures(stats, meminfo, std::begin(sMeminfoFigures), std::end(sMeminfoFigures));
        addFigures(stats, vmstat, std::begin(sVmstatFigures), std::end(sVmstatFigures));
    }
    else
    {
        QD_LOG_WARN("QDMemoryInfo") << "Unable to collect memory information";
    }

    struct rusage usage = {};
    const bool haveEvents = getrusage(RUSAGE_SELF, &usage) == 0;
    if (haveEvents)
    {
        stats["Task page-ins"] = clampedInteger(static_cast<std::uint64_t>(usage.ru_majflt));
        // Adds the voluntary and involuntary switches into one count.
        stats["Task context switch count"] = clampedInteger(static_cast<std::uint64_t>(usage.ru_nvcsw) +
                                                            static_cast<std::uint64_t>(usage.ru_nivcsw));
    }
    std::string status;
    const bool haveBasic = qdsys::readProcFile("self/status", status);
    if (haveBasic)
    {
        addFigures(stats, status, std::begin(sStatusFigures), std::end(sStatusFigures));
        const int policy = sched_getscheduler(0);
        // A negative result means the call failed, and the key is then left out.
        if (policy >= 0)
        {
            stats["Basic new thread policy"] = policy;
        }
    }
    if (!haveEvents || !haveBasic)
    {
        QD_LOG_WARN("QDMemoryInfo") << "Unable to collect task information";
    }
    return stats;
}

void QDMemoryInfo::stream(std::ostream& s) const
{
    streamStatsMap(s, mStatsMap);
}

// Works in two passes, since the width of the key column must be known before the first line is
// printed.
void QDMemoryInfo::streamStatsMap(std::ostream& s, const QDSD& stats)
{
    std::size_t longest = 0;
    for (auto it = stats.beginMap(); it != stats.endMap(); ++it)
    {
        longest = std::max(longest, it->first.size());
    }
    // One extra place holds the colon. If the longest key is "Basic max resident memory KB" with
    // 28 characters, the width is 29.
    const int keyWidth = static_cast<int>(longest + 1);

    std::ios savedFormat(nullptr);
    // Keeps the caller's formatting, which is restored at the end because the alignment set below
    // would otherwise stay on the stream.
    savedFormat.copyfmt(s);
    for (auto it = stats.beginMap(); it != stats.endMap(); ++it)
    {
        s << QDError::utcTime() << " <mem> " << std::right << std::setw(keyWidth) << (it->first + ":") << " ";
        const QDSD& value = it->second;
        switch (value.type())
        {
        case QDSD::TypeInteger:
            s << std::setw(12) << value.asInteger();
            break;
        case QDSD::TypeReal:
            s << std::fixed << std::setprecision(1) << value.asReal();
            // Drops the fixed notation at once so that it does not affect the values on later
            // lines.
            s.copyfmt(savedFormat);
            break;
        case QDSD::TypeDate:
            s << value.asDate();
            break;
        default:
            s << value;
            break;
        }
        s << "\n";
    }
    s.copyfmt(savedFormat);
}

std::ostream& operator<<(std::ostream& s, const QDMemoryInfo& info)
{
    info.stream(s);
    return s;
}

FrameWatcher::FrameWatcher(const std::string& pumpName)
    : mSamples(MAX_SAMPLES), mMinSample(std::numeric_limits<float>::max())
{
    // Subscribes in the constructor body, once the other members are ready for tick. The listener
    // captures this, so the object must stay at its address while connected.
    mConnection = QDEventPumps::getInstance()->obtain(pumpName).listen(
        "FrameWatcher", [this](const QDSD& event) { return tick(event); });
}

// Counts frames until the current period runs out, then turns the count into a rate, stores it and
// reports it if it is lower than all stored rates.
bool FrameWatcher::tick(const QDSD&)
{
    const float now = mTimer.getElapsedTimeF32();
    ++mFrameCount;
    // The end starts at 0, so the first call passes this test and opens the first period.
    if (mSampleEnd > now)
    {
        return false;
    }

    const std::uint32_t frames = mFrameCount;
    const float previousStart = mSampleStart;
    mFrameCount = 0;
    mSampleStart = now;
    mSampleEnd = now + SAMPLE_DURATION;
    // The negative start marks that first call: there is no finished period to measure yet, and
    // its frame is not counted.
    if (previousStart < 0.0f)
    {
        return false;
    }

    // Divides by the time that really passed, since a period closes on the first frame at or after
    // its end: 1203 frames in 20.05 seconds give 60.
    const float rate = static_cast<float>(frames) / (now - previousStart);
    // Count and minimum are taken before the new rate goes in, so that it is compared with earlier
    // periods only.
    const std::size_t count = mSamples.size();
    const float previousMin = mMinSample;
    mSamples.push_back(rate);
    // Searches all samples again because a full buffer drops its oldest one, which may have been
    // the minimum.
    mMinSample = *std::min_element(mSamples.begin(), mSamples.end());
    // A rate equal to the old minimum is not reported. The first rate always is, as the minimum
    // starts at the largest float.
    if (!(rate < previousMin))
    {
        return false;
    }

    std::ostringstream message;
    message << " ";
    if (count == 0)
    {
        message << "initial framerate ";
    }
    else
    {
        // Three earlier samples give "last 60 seconds"; a full buffer of 30 gives 600.
        message << "slowest framerate for last " << static_cast<int>(count * SAMPLE_DURATION) << " seconds ";
    }
    std::ios savedFormat(nullptr);
    savedFormat.copyfmt(message);
    message << std::fixed << std::setprecision(1) << rate << "\n";
    message.copyfmt(savedFormat);
    // Builds a new report here, so the figures belong to the slow moment and not to the last
    // refresh of gSysMemory.
    message << QDMemoryInfo();
    QD_LOG_INFO("FrameWatcher") << message.str();
    return false;
}

namespace
{
constexpr unsigned int GZIP_BUFFER_SIZE = 32768;

// A failed attempt leaves nothing behind; a missing temporary is no news.
void removeTemporary(const std::string& path)
{
    QDFile::remove(path, ENOENT);
}
} // namespace

bool gzip_file(const std::string& srcfile, const std::string& dstfile)
{
    // The temporary lies beside the destination, so the rename stays within one directory.
    const std::string tmpfile = dstfile + ".t";
    gzFile dst = gzopen(tmpfile.c_str(), "wb");
    if (!dst)
    {
        return false;
    }
    FILE* src = QDFile::fopen(srcfile, "rb");
    if (!src)
    {
        gzclose(dst);
        // Opening the output has already created the temporary, so it has to go even though
        // nothing was written.
        removeTemporary(tmpfile);
        return false;
    }

    std::vector<char> buffer(GZIP_BUFFER_SIZE);
    bool complete = false;
    for (;;)
    {
        const std::size_t bytes = fread(buffer.data(), 1, buffer.size(), src);
        // Zero bytes mean either an error or the end, and ferror tells them apart. An empty source
        // arrives here on the first pass.
        if (bytes == 0)
        {
            if (ferror(src))
            {
                QD_LOG_WARN() << "Error reading " << srcfile;
                break;
            }
            // The last block and the trailer are written by the close, which
            // can fail like any write.
            const int closed = gzclose(dst);
            // The close released the handle even if it reported an error; clearing the pointer
            // prevents a second close below.
            dst = nullptr;
            if (closed != Z_OK)
            {
                QD_LOG_WARN() << "gzwrite failed: " << zError(closed);
                break;
            }
            complete = true;
            break;
        }
        if (gzwrite(dst, buffer.data(), static_cast<unsigned int>(bytes)) == 0)
        {
            int errnum = 0;
            // The error text belongs to the open handle, so it is read before the close.
            QD_LOG_WARN() << "gzwrite failed: " << gzerror(dst, &errnum);
            break;
        }
    }
    if (dst)
    {
        gzclose(dst);
    }
    fclose(src);

    // The rename is tried only after a complete write, and its own failure also leads to the
    // removal of the temporary.
    const bool renamed = complete && QDFile::rename(tmpfile, dstfile) == 0;
    if (!renamed)
    {
        removeTemporary(tmpfile);
    }
    return renamed;
}

bool gunzip_file(const std::string& srcfile, const std::string& dstfile)
{
    const std::string tmpfile = dstfile + ".t";
    // The source is opened first here, so a missing source creates no temporary.
    gzFile src = gzopen(srcfile.c_str(), "rb");
    if (!src)
    {
        return false;
    }
    FILE* dst = QDFile::fopen(tmpfile, "wb");
    if (!dst)
    {
        gzclose(src);
        return false;
    }

    std::vector<char> buffer(GZIP_BUFFER_SIZE);
    bool complete = false;
    for (;;)
    {
        const int bytes = gzread(src, buffer.data(), static_cast<unsigned int>(buffer.size()));
        int errnum = Z_OK;
        // Tested before the count is cast to an unsigned size, where -1 would become a huge
        // length.
        if (bytes < 0)
        {
            QD_LOG_WARN() << "Error decompressing " << srcfile << ": " << gzerror(src, &errnum);
            break;
        }
        // zlib copies input without a gzip header as it is; that is not a
        // gzip file, and an empty file is not one either.
        if (gzdirect(src))
        {
            QD_LOG_WARN() << "Not a gzip file: " << srcfile;
            break;
        }
        const std::size_t written = fwrite(buffer.data(), 1, static_cast<std::size_t>(bytes), dst);
        if (written < static_cast<std::size_t>(bytes))
        {
            QD_LOG_WARN() << "Short write on " << tmpfile << ": Wrote " << written << " of " << bytes
                          << " bytes.";
            break;
        }
        // Becomes true once a read has asked for more than was left. 40000 bytes take two passes,
        // 32768 and then 7232, and the second one ends here.
        if (gzeof(src))
        {
            // A stream cut short ends in end of file too, with an error set.
            const char* error = gzerror(src, &errnum);
            if (errnum != Z_OK)
            {
                QD_LOG_WARN() << "Error decompressing " << srcfile << ": " << error;
                break;
            }
            const int closed = fclose(dst);
            // Buffered data may fail to reach the disk only at the close, so its result decides
            // success; the pointer is cleared because the handle is gone either way.
            dst = nullptr;
            if (closed != 0)
            {
                QD_LOG_WARN() << "Error writing " << tmpfile;
                break;
            }
            complete = true;
            break;
        }
        // Without this exit the loop would repeat the same empty read forever.
        if (bytes == 0)
        {
            // Neither data nor the end: the stream cannot go on.
            const char* error = gzerror(src, &errnum);
            QD_LOG_WARN() << "Error decompressing " << srcfile << ": " << error;
            break;
        }
    }
    // Still open only when the loop ended early, in which case complete is false and the partial
    // file is removed below.
    if (dst)
    {
        fclose(dst);
    }
    gzclose(src);

    const bool renamed = complete && QDFile::rename(tmpfile, dstfile) == 0;
    if (!renamed)
    {
        removeTemporary(tmpfile);
    }
    return renamed;
}
