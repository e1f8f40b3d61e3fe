/*
 * Gathers memory figures from the proc files and keeps them in atomics, so the KB getters only
 * load a stored value. updateMemoryInfo refreshes them: it measures the process through
 * getCurrentRSS, reads the system totals with readProcFile and procField, and applies the limit
 * set by initMaxHeapSizeGB. Until the first update the getters return the initial values, which
 * for available memory is the largest count. The figures are stored one by one, so a reader may
 * combine values from two updates.
 */
#include "qdmemory.h"

#include "qderror.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

#include <unistd.h>

std::atomic<std::uint32_t> QDMemory::sAvailPhysicalMemInKB{0xFFFFFFFFu};
std::atomic<std::uint32_t> QDMemory::sMaxPhysicalMemInKB{0};
std::atomic<std::uint32_t> QDMemory::sAllocatedMemInKB{0};
std::atomic<std::uint32_t> QDMemory::sAllocatedPageSizeInKB{0};
std::atomic<std::uint32_t> QDMemory::sMaxHeapSizeInKB{0xFFFFFFFFu};

QDTrace::SampleStatHandle<QDUnit<double, QDUnits::Megabytes>>
    QDMemory::sAllocatedMem("allocated_mem", "active memory in use by application");
QDTrace::SampleStatHandle<QDUnit<double, QDUnits::Megabytes>>
    QDMemory::sVirtualMem("virtual_mem", "virtual memory assigned to application");

namespace
{
struct ProcRoot
{
    std::mutex mMutex;
    std::string mRoot = "/proc";
};

ProcRoot& procRoot()
{
    // Allocated once and never deleted, so the root stays usable while other static objects are
    // destroyed at exit.
    static ProcRoot* sRoot = new ProcRoot;
    return *sRoot;
}

// Saturates rather than wraps: 4294967296 KB becomes 4294967295, not 0.
std::uint32_t clampKB(std::uint64_t kilobytes)
{
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(kilobytes, std::numeric_limits<std::uint32_t>::max()));
}
} // namespace

namespace qdsys
{
bool readProcFile(const std::string& relative, std::string& text)
{
    std::ifstream in(QDMemory::getProcRoot() + "/" + relative, std::ios::binary);
    if (!in)
    {
        return false;
    }
    // Reads to the end of the stream instead of asking for a size, which proc files commonly
    // report as zero. text is assigned only on success.
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad())
    {
        return false;
    }
    text = content.str();
    return true;
}

bool procField(const std::string& text, const std::string& key, std::uint64_t& value)
{
    std::size_t lineStart = 0;
    while (lineStart < text.size())
    {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos)
        {
            lineEnd = text.size();
        }
        // The key must open the line and be followed by a separator, so "MemTotal" does not match
        // a line starting with "MemTotalExtra:". The length test keeps text[pos] inside the line.
        if (text.compare(lineStart, key.size(), key) == 0 && lineStart + key.size() < lineEnd)
        {
            std::size_t pos = lineStart + key.size();
            const char separator = text[pos];
            if (separator == ':' || separator == ' ' || separator == '\t')
            {
                ++pos;
                while (pos < lineEnd && (text[pos] == ' ' || text[pos] == '\t'))
                {
                    ++pos;
                }
                std::uint64_t parsed = 0;
                auto [end, ec] = std::from_chars(text.data() + pos, text.data() + lineEnd, parsed);
                // Parsing stops at the first non-digit, so "16384 kB" gives 16384. Missing digits,
                // a minus sign or a number beyond 64 bits fail, leave value untouched and end the
                // search at this line.
                if (ec != std::errc() || end == text.data() + pos)
                {
                    return false;
                }
                value = parsed;
                return true;
            }
        }
        lineStart = lineEnd + 1;
    }
    return false;
}
} // namespace qdsys

void QDMemory::setProcRoot(const std::string& root)
{
    ProcRoot& state = procRoot();
    std::lock_guard<std::mutex> lock(state.mMutex);
    state.mRoot = root;
}

std::string QDMemory::getProcRoot()
{
    ProcRoot& state = procRoot();
    std::lock_guard<std::mutex> lock(state.mMutex);
    return state.mRoot;
}

void QDMemory::initMaxHeapSizeGB(float gigabytes)
{
    const double kilobytes = static_cast<double>(gigabytes) * 1024.0 * 1024.0;
    std::uint32_t limit = 0;
    // Written as a negation so that NaN lands here along with zero and negative sizes. The range
    // checks must come before the cast, which is undefined for values that do not fit. 0.5 GB
    // gives 524288 KB; 4096 GB reaches 4294967296 and is capped.
    if (!(kilobytes > 0.0))
    {
        limit = 0;
    }
    else if (kilobytes >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    {
        limit = std::numeric_limits<std::uint32_t>::max();
    }
    else
    {
        limit = static_cast<std::uint32_t>(kilobytes);
    }
    sMaxHeapSizeInKB = limit;
}

void QDMemory::updateMemoryInfo()
{
    const std::uint32_t allocated = clampKB(getCurrentRSS() / 1024);
    // Stored before the system figures are read, so it is refreshed even when meminfo fails; the
    // other two then keep their previous values.
    sAllocatedMemInKB = allocated;

    std::string meminfo;
    std::uint64_t total = 0;
    std::uint64_t available = 0;
    if (!qdsys::readProcFile("meminfo", meminfo) || !qdsys::procField(meminfo, "MemTotal", total))
    {
        QD_LOG_WARN("QDMemory") << "Unable to collect memory information";
        return;
    }
    // Kernels before 3.14 do not report an estimate; free memory is the
    // closest figure they give.
    if (!qdsys::procField(meminfo, "MemAvailable", available))
    {
        qdsys::procField(meminfo, "MemFree", available);
    }

    const std::uint64_t maxUsable = std::min<std::uint64_t>(total, sMaxHeapSizeInKB.load());
    // Guarded because the unsigned subtraction would wrap once the process outgrows the limit.
    // With 16000000 total, a limit of 8000000 and 3000000 allocated, headroom is 5000000, and
    // 6000000 available is reported as 5000000.
    const std::uint64_t headroom = maxUsable > allocated ? maxUsable - allocated : 0;
    sMaxPhysicalMemInKB = clampKB(maxUsable);
    sAvailPhysicalMemInKB = clampKB(std::min(available, headroom));
}

void QDMemory::logMemoryInfo(bool update)
{
    if (update)
    {
        updateMemoryInfo();
    }
    QD_LOG_INFO() << "Current allocated physical memory(KB): " << sAllocatedMemInKB.load() << "KB";
    QD_LOG_INFO() << "Current allocated page size (KB): " << sAllocatedPageSizeInKB.load() << "KB";
    QD_LOG_INFO() << "Current available physical memory(KB): " << sAvailPhysicalMemInKB.load() << "KB";
    QD_LOG_INFO() << "Current max usable memory(KB): " << sMaxPhysicalMemInKB.load() << "KB";
}

std::uint32_t QDMemory::getAvailableMemKB()
{
    return sAvailPhysicalMemInKB;
}

std::uint32_t QDMemory::getAllocatedMemKB()
{
    return sAllocatedMemInKB;
}

std::uint32_t QDMemory::getMaxPhysicalMemKB()
{
    return sMaxPhysicalMemInKB;
}

std::uint32_t QDMemory::getMaxHeapSizeKB()
{
    return sMaxHeapSizeInKB;
}

std::uint64_t QDMemory::getCurrentRSS()
{
    // The second field of statm is the resident size in pages.
    std::string statm;
    if (qdsys::readProcFile("self/statm", statm))
    {
        std::istringstream fields(statm);
        std::uint64_t size = 0;
        std::uint64_t resident = 0;
        if (fields >> size >> resident)
        {
            // 2500 resident pages of 4096 bytes give 10240000. sysconf returns -1 on failure,
            // hence the fallback size.
            const long pageSize = sysconf(_SC_PAGESIZE);
            return resident * static_cast<std::uint64_t>(pageSize > 0 ? pageSize : 4096);
        }
    }
    QD_LOG_WARN() << "task_info failed";
    return 0;
}

bool QDMemory::tryToAlloc(void*, std::uint32_t)
{
    return true;
}
