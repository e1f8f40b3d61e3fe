#ifndef QD_QDPROCESSORINFO_H
#define QD_QDPROCESSORINFO_H

#include "qdsd.h"

#include <cstdint>
#include <string>

// What the processor reports about itself, before it is arranged into the
// description. Every field keeps its zero value when the processor does not
// report it.
struct QDCPUIdentity
{
    std::string mBrand;
    std::string mVendor;
    std::int32_t mStepping = 0;
    std::int32_t mModel = 0;
    std::int32_t mFamily = 0;
    std::int32_t mExtendedFamily = 0;
    std::int32_t mExtendedModel = 0;
    std::int32_t mBrandID = 0;
    std::int32_t mMaxLevel = 0;
    std::uint32_t mMaxExtendedLevel = 0;
    std::int32_t mCLFlushLineSize = 0;
    std::int32_t mAPICPhysicalID = 0;
    std::int32_t mCacheLineSize = 0;
    std::int32_t mL2Associativity = 0;
    // L2 cache size in kilobytes.
    std::int32_t mCacheSize = 0;
    std::uint64_t mFeatureBits = 0;
    std::uint64_t mExtendedFeatureBits = 0;
    // Space-separated upper-case feature names, e.g. "FPU SSE3 SSSE3".
    std::string mFeatures;
    // The rate of the time-stamp counter.
    double mFrequencyHz = 0.0;
    // Whether the identification instruction was available at all.
    bool mHasCPUID = false;
};

// Everything known about the processor, held in one QDSD map with the
// sub-maps "info", "config" and "extension".
class QDProcessorInfoImpl
{
public:
    enum EInfo
    {
        eBrandName = 0,
        eFrequency,
        eVendor,
        eStepping,
        eFamily,
        eExtendedFamily,
        eModel,
        eExtendedModel,
        eType,
        eBrandID,
        eFamilyName,
        eInfoCount
    };

    enum EConfig
    {
        eMaxID = 0,
        eMaxExtID,
        eCLFLUSHCacheLineSize,
        eAPICPhysicalID,
        eCacheLineSize,
        eL2Associativity,
        eCacheSizeK,
        eFeatureBits,
        eExtFeatureBits,
        eConfigCount
    };

    // The first 32 extensions are the feature bits by bit number; the rest
    // are named only.
    enum EExtension
    {
        eSSE3_Features = 32,
        eMONTIOR_MWAIT,
        eCPLDebugStore,
        eThermalMonitor2,
        eAltivec,
        eSSE3S_Features,
        eSSE4_1_Features,
        eSSE4_2_Features,
        eSSE4a_Features,
        eExtensionCount
    };

    QDProcessorInfoImpl();
    virtual ~QDProcessorInfoImpl();
    QDProcessorInfoImpl(const QDProcessorInfoImpl&) = delete;
    QDProcessorInfoImpl& operator=(const QDProcessorInfoImpl&) = delete;

    virtual std::string getCPUFeatureDescription() const;

    // Megahertz; 0 when unknown.
    double getCPUFrequency() const;
    bool hasSSE() const;
    bool hasSSE2() const;
    bool hasSSE3() const;
    bool hasSSE3S() const;
    bool hasSSE41() const;
    bool hasSSE42() const;
    bool hasSSE4a() const;
    bool hasAltivec() const;
    std::string getCPUFamilyName() const;
    std::string getCPUBrandName() const;

    const QDSD& getProcessorInfo() const { return mProcessorInfo; }

    static const char* infoKey(EInfo index);
    static const char* configKey(EConfig index);
    static const char* extensionName(std::int32_t index);
    // The family name for a vendor, a family and an extended family.
    static std::string familyName(const std::string& vendor, std::int32_t family,
                                  std::int32_t extendedFamily);

protected:
    void setInfo(EInfo index, const QDSD& value);
    void setConfig(EConfig index, const QDSD& value);
    void setExtension(const std::string& name);
    bool hasExtension(const std::string& name) const;
    QDSD getInfo(EInfo index, const QDSD& defaultValue) const;

private:
    QDSD mProcessorInfo;
};

// The description built from a processor identity: the process's own one is
// read with readIdentity, tests pass identities of their own.
class QDProcessorInfoLinuxImpl : public QDProcessorInfoImpl
{
public:
    explicit QDProcessorInfoLinuxImpl(const QDCPUIdentity& identity);

    // The running processor, its counter rate calibrated against the
    // monotonic clock.
    static QDCPUIdentity readIdentity();
};

// A light handle on a processor description; by default the process's own,
// computed on first use and kept until exit.
class QDProcessorInfo
{
public:
    QDProcessorInfo();
    explicit QDProcessorInfo(const QDProcessorInfoImpl& impl) : mImpl(&impl) {}
    ~QDProcessorInfo() {}

    double getCPUFrequency() const { return mImpl->getCPUFrequency(); }
    bool hasSSE() const { return mImpl->hasSSE(); }
    bool hasSSE2() const { return mImpl->hasSSE2(); }
    bool hasSSE3() const { return mImpl->hasSSE3(); }
    bool hasSSE3S() const { return mImpl->hasSSE3S(); }
    bool hasSSE41() const { return mImpl->hasSSE41(); }
    bool hasSSE42() const { return mImpl->hasSSE42(); }
    bool hasSSE4a() const { return mImpl->hasSSE4a(); }
    bool hasAltivec() const { return mImpl->hasAltivec(); }
    std::string getCPUFamilyName() const { return mImpl->getCPUFamilyName(); }
    std::string getCPUBrandName() const { return mImpl->getCPUBrandName(); }
    std::string getCPUFeatureDescription() const { return mImpl->getCPUFeatureDescription(); }

private:
    const QDProcessorInfoImpl* mImpl;
};

#endif
