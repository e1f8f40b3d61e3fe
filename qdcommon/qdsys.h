#ifndef QD_QDSYS_H
#define QD_QDSYS_H

#include "qdevents.h"
#include "qdprocessorinfo.h"
#include "qdsd.h"
#include "qdsingleton.h"
#include "qdtimer.h"

#include <boost/circular_buffer.hpp>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

// The operating system: "Linux" with the kernel release and the
// distribution's name, read once.
class QDOSInfo : public QDSingleton<QDOSInfo>
{
    QDSINGLETON(QDOSInfo);

public:
    const std::string& getOSString() const { return mOSString; }
    const std::string& getOSStringSimple() const { return mOSStringSimple; }
    const std::string& getOSVersionString() const { return mOSVersionString; }
    std::int32_t getOSBitness() const { return mOSBitness; }

    void stream(std::ostream& s) const;

    // The leading "major.minor.patch" numbers of a kernel release such as
    // "6.1.0-18-amd64"; a missing number gives 0. False when the text does
    // not start with a number.
    static bool parseKernelRelease(const std::string& release, std::int64_t& major, std::int64_t& minor,
                                   std::int64_t& patch);
    // The PRETTY_NAME value of an os-release text, unquoted; empty when absent.
    static std::string prettyNameFromOSRelease(const std::string& text);

private:
    std::int32_t mMajorVer = 0;
    std::int32_t mMinorVer = 0;
    std::int32_t mBuild = 0;
    std::string mOSString;
    std::string mOSStringSimple;
    std::string mOSVersionString;
    std::int32_t mOSBitness = 0;
};

std::ostream& operator<<(std::ostream& s, const QDOSInfo& info);

// The kernel's version numbers; false when the system cannot say.
bool QDGetLinuxOSInfo(std::int64_t& major, std::int64_t& minor, std::int64_t& patch);

// The processor as the rest of the program sees it: flags, frequency and a
// one-line description.
class QDCPUInfo
{
public:
    // The process's own processor.
    QDCPUInfo();
    explicit QDCPUInfo(const QDProcessorInfo& info);

    bool hasAltivec() const { return mHasAltivec; }
    bool hasSSE() const { return mHasSSE; }
    bool hasSSE2() const { return mHasSSE2; }
    bool hasSSE3() const { return mHasSSE3; }
    bool hasSSE3S() const { return mHasSSE3S; }
    bool hasSSE41() const { return mHasSSE41; }
    bool hasSSE42() const { return mHasSSE42; }
    bool hasSSE4a() const { return mHasSSE4a; }
    double getMHz() const { return mCPUMHz; }
    std::string getCPUString() const { return mCPUString; }
    const std::string& getFamily() const { return mFamily; }
    const QDSD& getSSEVersions() const { return mSSEVersions; }

    void stream(std::ostream& s) const;

private:
    bool mHasSSE = false;
    bool mHasSSE2 = false;
    bool mHasSSE3 = false;
    bool mHasSSE3S = false;
    bool mHasSSE41 = false;
    bool mHasSSE42 = false;
    bool mHasSSE4a = false;
    bool mHasAltivec = false;
    double mCPUMHz = 0.0;
    std::string mFamily;
    std::string mCPUString;
    QDSD mSSEVersions;
    QDProcessorInfo mInfo;
};

std::ostream& operator<<(std::ostream& s, const QDCPUInfo& info);

// Named memory and task figures of the system and the process.
class QDMemoryInfo
{
public:
    QDMemoryInfo();

    // Installed memory in kilobytes; 0 when it cannot be read.
    std::uint64_t getPhysicalMemoryKB() const;
    QDMemoryInfo& refresh();
    void stream(std::ostream& s) const;
    const QDSD& getStatsMap() const { return mStatsMap; }

    static QDSD loadStatsMap();
    // One line per entry of a figures map, keys aligned on their colons.
    static void streamStatsMap(std::ostream& s, const QDSD& stats);

private:
    QDSD mStatsMap;
};

std::ostream& operator<<(std::ostream& s, const QDMemoryInfo& info);

extern QDCPUInfo gSysCPU;
extern QDMemoryInfo gSysMemory;

// Logs the frame rate of every 20-second period that is slower than every
// period of the last ten minutes, with a memory report.
class FrameWatcher
{
public:
    static constexpr float SAMPLE_DURATION = 20.0f;
    static constexpr std::size_t MAX_SAMPLES = 30;

    explicit FrameWatcher(const std::string& pumpName = "mainloop");

    // Counts a frame; false always, so the other listeners still run.
    bool tick(const QDSD& event);

private:
    QDTempBoundListener mConnection;
    QDTimer mTimer;
    float mSampleStart = -1.0f;
    float mSampleEnd = 0.0f;
    std::uint32_t mFrameCount = 0;
    boost::circular_buffer<float> mSamples;
    float mMinSample;
};

// Compress and decompress whole files. The result is written under the
// destination's name with ".t" appended and renamed into place only when it
// is complete; on failure the destination is untouched and the temporary
// file is removed.
bool gzip_file(const std::string& srcfile, const std::string& dstfile);
bool gunzip_file(const std::string& srcfile, const std::string& dstfile);

#endif
