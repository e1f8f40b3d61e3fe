#ifndef QD_QDMEMORY_H
#define QD_QDMEMORY_H

#include "qdtrace.h"
#include "qdunits.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// Process-wide memory figures in kilobytes, refreshed on request. Any thread
// may update or read them; a reader sees a value from before or after an
// update.
class QDMemory
{
public:
    // Limits the usable memory to the given size; out-of-range sizes are
    // clamped to what the count can hold.
    static void initMaxHeapSizeGB(float gigabytes);
    // Reads the process's resident size and the system's usable and
    // available memory; the usable memory never exceeds the heap limit.
    static void updateMemoryInfo();
    static void logMemoryInfo(bool update = false);

    static std::uint32_t getAvailableMemKB();
    static std::uint32_t getAllocatedMemKB();
    static std::uint32_t getMaxPhysicalMemKB();
    static std::uint32_t getMaxHeapSizeKB();
    // The process's resident size in bytes; 0 when it cannot be read.
    static std::uint64_t getCurrentRSS();
    static bool tryToAlloc(void* address, std::uint32_t size);

    // The folder the process and memory figures are read from ("/proc");
    // tests point it at a folder of their own and set it back.
    static void setProcRoot(const std::string& root);
    static std::string getProcRoot();

    // Registered by name for the statistics views; nothing here samples them.
    static QDTrace::SampleStatHandle<QDUnit<double, QDUnits::Megabytes>> sAllocatedMem;
    static QDTrace::SampleStatHandle<QDUnit<double, QDUnits::Megabytes>> sVirtualMem;

private:
    static std::atomic<std::uint32_t> sAvailPhysicalMemInKB;
    static std::atomic<std::uint32_t> sMaxPhysicalMemInKB;
    static std::atomic<std::uint32_t> sAllocatedMemInKB;
    static std::atomic<std::uint32_t> sAllocatedPageSizeInKB;
    static std::atomic<std::uint32_t> sMaxHeapSizeInKB;
};

namespace qdsys
{
// The text of a file under the proc root, e.g. "meminfo" or "self/status";
// false when it cannot be read.
bool readProcFile(const std::string& relative, std::string& text);
// The number after the key in a text of "key: value" or "key value" lines
// (a unit after the number is ignored); false when the key is absent or its
// value is not a number.
bool procField(const std::string& text, const std::string& key, std::uint64_t& value);
} // namespace qdsys

#endif
