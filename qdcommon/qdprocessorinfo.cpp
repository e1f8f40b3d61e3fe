/*
 * Gathers what the CPUID instruction tells about the processor and keeps it as three keyed maps:
 * general facts, configuration values and extensions present. Data moves one way: readIdentity
 * fills a plain QDCPUIdentity from the hardware, the QDProcessorInfoLinuxImpl constructor turns
 * that record into map entries through the setters, and the getters and the text report read the
 * maps back. Because the constructor takes the record as an argument, it does not touch the
 * hardware itself. QDProcessorInfo objects share one such description, built at the first
 * construction.
 */
#include "qdprocessorinfo.h"

#include "qdsdserialize.h"
#include "qdstring.h"

#include <cstring>
#include <ctime>
#include <sstream>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
// Guards the CPUID tables, the counter timing and the body of readIdentity. On other architectures
// readIdentity returns a default-constructed identity.
#define QD_HAS_CPUID 1
#endif

namespace
{

// Indexed by EInfo, so the order must follow that enum. A string too many fails to compile, but
// one too few leaves a null pointer at the end.
const char* const sInfoKeys[QDProcessorInfoImpl::eInfoCount] = {
    "Processor Name", "Frequency",      "Vendor", "Stepping", "Family",     "Extended Family",
    "Model",          "Extended Model", "Type",   "Brand ID", "Family Name"};

const char* const sConfigKeys[QDProcessorInfoImpl::eConfigCount] = {"Max Supported CPUID level",
                                                                    "Max Supported Ext. CPUID level",
                                                                    "CLFLUSH cache line size",
                                                                    "APIC Physical ID",
                                                                    "Cache Line Size",
                                                                    "L2 Associativity",
                                                                    "Cache Size",
                                                                    "Feature Bits",
                                                                    "Ext. Feature Bits"};

// The first 32 entries stand in the bit order of EDX from CPUID leaf 1, because the constructor
// uses the bit number as the index: bit 25 gives "SSE Extensions". The "Unknown" entries hold the
// places of bits 10, 20 and 30; removing one would shift every later name. Names past index 31 are
// reached through EExtension values.
const char* const sExtensionNames[QDProcessorInfoImpl::eExtensionCount] = {
    "x87 FPU On Chip",
    "Virtual-8086 Mode Enhancement",
    "Debugging Extensions",
    "Page Size Extensions",
    "Time Stamp Counter",
    "RDMSR and WRMSR Support",
    "Physical Address Extensions",
    "Machine Check Exception",
    "CMPXCHG8B Instruction",
    "APIC On Chip",
    "Unknown1",
    "SYSENTER and SYSEXIT",
    "Memory Type Range Registers",
    "PTE Global Bit",
    "Machine Check Architecture",
    "Conditional Move/Compare Instruction",
    "Page Attribute Table",
    "Page Size Extension",
    "Processor Serial Number",
    "CFLUSH Extension",
    "Unknown2",
    "Debug Store",
    "Thermal Monitor and Clock Ctrl",
    "MMX Technology",
    "FXSAVE/FXRSTOR",
    "SSE Extensions",
    "SSE2 Extensions",
    "Self Snoop",
    "Hyper-threading Technology",
    "Thermal Monitor",
    "Unknown4",
    "Pend. Brk. EN.",
    "SSE3 New Instructions",
    "MONITOR/MWAIT",
    "CPL Qualified Debug Store",
    "Thermal Monitor 2",
    "Altivec",
    "SSE3S Instructions",
    "SSE4.1 Instructions",
    "SSE4.2 Instructions",
    "SSE4a Instructions"};

// Plain arrays: the process's description is built while static objects are
// still being constructed, so these must need no construction of their own.
struct FamilyName
{
    // The value familyName computes, which may be a sum of base and extended family rather than
    // the raw family field.
    std::int32_t mValue;
    const char* mName;
};

constexpr FamilyName sIntelFamilies[] = {{3, "Intel i386"},
                                         {4, "Intel i486"},
                                         {5, "Intel Pentium"},
                                         {6, "Intel Pentium Pro/2/3, Core"},
                                         {7, "Intel Itanium (IA-64)"},
                                         {15, "Intel Pentium 4"},
                                         {16, "Intel Itanium 2 (IA-64)"}};

// Entries above 15 are sums: base family 15 plus the extended family, so 23 stands for 15 + 8.
constexpr FamilyName sAMDFamilies[] = {{4, "AMD 80486/5x86"},
                                       {5, "AMD K5/K6"},
                                       {6, "AMD K7"},
                                       {15, "AMD K8"},
                                       {16, "AMD K8L"},
                                       {18, "AMD K10"},
                                       {20, "AMD Bobcat"},
                                       {21, "AMD Bulldozer"},
                                       {22, "AMD Jaguar"},
                                       {23, "AMD Zen/Zen+/Zen2"},
                                       {24, "AMD Hygon Dhyana"},
                                       {25, "AMD Zen 3"}};

// The array is taken by reference so its length is deduced and a table can grow without other
// edits. Returns null for an unlisted value, which leaves the fallback text to the caller.
template <std::size_t N> const char* findFamily(const FamilyName (&table)[N], std::int32_t value)
{
    for (const FamilyName& entry : table)
    {
        if (entry.mValue == value)
        {
            return entry.mName;
        }
    }
    return nullptr;
}

const char* const sSlashes = "//////////////////////////";

// Gives the digits without a "0x" prefix, which the callers add: 19 becomes "13".
std::string hexText(std::int32_t value)
{
    std::ostringstream out;
    out << std::hex << value;
    return out.str();
}

bool hasVendorPrefix(const std::string& vendor, const char* prefix)
{
    // The prefix must be exactly 12 characters, the length of a CPUID vendor string. Longer vendor
    // text still matches on its first 12, and the size test rejects shorter text.
    return vendor.size() >= 12 && vendor.compare(0, 12, prefix) == 0;
}

#ifdef QD_HAS_CPUID
// Names of the feature bits of the identification leaf 1, as the features
// text spells them: EDX first, then ECX.
const char* const sEDXFeatureWords[32] = {"FPU",  "VME",   "DE",    "PSE",   "TSC",   "MSR", "PAE",   "MCE",
                                          "CX8",  "APIC",  nullptr, "SEP",   "MTRR",  "PGE", "MCA",   "CMOV",
                                          "PAT",  "PSE36", "PSN",   "CLFSH", nullptr, "DS",  "ACPI",  "MMX",
                                          "FXSR", "SSE",   "SSE2",  "SS",    "HTT",   "TM",  nullptr, "PBE"};

// Null entries are bits without a word and are skipped. The spellings of SSE3, SSSE3, SSE4.1 and
// SSE4.2 must stay equal to those in sFeatureWords, since the constructor finds these extensions
// by searching the text.
const char* const sECXFeatureWords[32] = {
    "SSE3",  "PCLMULQDQ", "DTES64", "MON", "DSCPL", "VMX",     "SMX",    "EST",  "TM2",    "SSSE3",  "CID",
    nullptr, "FMA",       "CX16",   "TPR", "PDCM",  nullptr,   "PCID",   "DCA",  "SSE4.1", "SSE4.2", "x2APIC",
    "MOVBE", "POPCNT",    "TSCTMR", "AES", "XSAVE", "OSXSAVE", "AVX1.0", "F16C", "RDRAND", "VMM"};

// The monotonic clock is used because setting the system's wall time does not make it jump, which
// would spoil a measured interval.
std::int64_t monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// One reading of the counter, paired with the monotonic time halfway between
// the clock reads that bracket it.
void counterSample(std::uint64_t& ticks, std::int64_t& nanoseconds)
{
    const std::int64_t before = monotonicNanoseconds();
    ticks = __rdtsc();
    const std::int64_t after = monotonicNanoseconds();
    // Adding half the difference avoids summing two large times. With reads at 1000 and 1040 the
    // tick count is dated 1020, so the cost of the clock calls largely cancels out.
    nanoseconds = before + (after - before) / 2;
}

// The counter's rate in hertz, measured over a short span of the monotonic
// clock (the frequency the system reports follows power states; the counter
// does not).
double calibrateCounterHz()
{
    // Ten milliseconds. A longer span makes the rate more exact but delays the first use of the
    // processor description by as much.
    constexpr std::int64_t SPAN_NS = 10000000;
    std::uint64_t startTicks = 0;
    std::int64_t startNs = 0;
    counterSample(startTicks, startNs);
    std::uint64_t endTicks = startTicks;
    std::int64_t endNs = startNs;
    // Busy-waits, taking a fresh pair of readings each round. The loop ends with at least SPAN_NS
    // elapsed, so the division below cannot be by zero.
    while (endNs - startNs < SPAN_NS)
    {
        counterSample(endTicks, endNs);
    }
    // Ticks per nanosecond scaled to seconds: 30,000,000 ticks over 10,000,000 ns give 3e9 Hz.
    return static_cast<double>(endTicks - startTicks) * 1e9 / static_cast<double>(endNs - startNs);
}

// Appends to what the text already holds, so the calls for EDX and ECX build one space-separated
// list. Bits 0, 1 and 3 of EDX on an empty text give "FPU VME PSE".
void appendWords(std::string& text, const char* const words[32], std::uint32_t bits)
{
    for (int bit = 0; bit < 32; ++bit)
    {
        if ((bits & (1u << bit)) && words[bit])
        {
            if (!text.empty())
            {
                text += ' ';
            }
            text += words[bit];
        }
    }
}
#endif

} // namespace

// Creates the three sections up front, so that readers find a map in each even when nothing has
// been stored there.
QDProcessorInfoImpl::QDProcessorInfoImpl()
{
    mProcessorInfo["info"] = QDSD::emptyMap();
    mProcessorInfo["config"] = QDSD::emptyMap();
    mProcessorInfo["extension"] = QDSD::emptyMap();
}

QDProcessorInfoImpl::~QDProcessorInfoImpl() = default;

const char* QDProcessorInfoImpl::infoKey(EInfo index)
{
    return sInfoKeys[index];
}

const char* QDProcessorInfoImpl::configKey(EConfig index)
{
    return sConfigKeys[index];
}

const char* QDProcessorInfoImpl::extensionName(std::int32_t index)
{
    // Unlike infoKey and configKey, this takes a plain integer and answers an out-of-range index
    // with an empty string.
    return index >= 0 && index < eExtensionCount ? sExtensionNames[index] : "";
}

std::string QDProcessorInfoImpl::familyName(const std::string& vendor, std::int32_t family,
                                            std::int32_t extendedFamily)
{
    if (hasVendorPrefix(vendor, "GenuineIntel"))
    {
        // Intel's extended family is added whatever the base family is. Family 6 with extension 0
        // stays 6, while 15 with extension 4 gives 19, which is not listed and yields "Intel
        // <unknown 0x13>".
        const std::int32_t value = family + extendedFamily;
        const char* name = findFamily(sIntelFamilies, value);
        return name ? name : "Intel <unknown 0x" + hexText(value) + ">";
    }
    if (hasVendorPrefix(vendor, "AuthenticAMD"))
    {
        // For AMD the extension counts only when the base family is 15: 15 with extension 8 gives
        // 23, "AMD Zen/Zen+/Zen2", while family 6 stays 6 whatever the extension holds.
        const std::int32_t value = family == 15 ? family + extendedFamily : family;
        const char* name = findFamily(sAMDFamilies, value);
        return name ? name : "AMD <unknown 0x" + hexText(value) + ">";
    }
    return "Unrecognized CPU vendor <" + vendor + ">";
}

void QDProcessorInfoImpl::setInfo(EInfo index, const QDSD& value)
{
    mProcessorInfo["info"][sInfoKeys[index]] = value;
}

void QDProcessorInfoImpl::setConfig(EConfig index, const QDSD& value)
{
    mProcessorInfo["config"][sConfigKeys[index]] = value;
}

void QDProcessorInfoImpl::setExtension(const std::string& name)
{
    // Presence of the key is what counts: hasExtension tests for the key and does not look at the
    // value. Storing "false" here would still read as present.
    mProcessorInfo["extension"][name] = "true";
}

bool QDProcessorInfoImpl::hasExtension(const std::string& name) const
{
    const QDSD& info = mProcessorInfo;
    return info["extension"].has(name);
}

QDSD QDProcessorInfoImpl::getInfo(EInfo index, const QDSD& defaultValue) const
{
    const QDSD& info = mProcessorInfo;
    const QDSD& infoMap = info["info"];
    // The default covers a key that was not stored; a stored value is returned even if it is zero
    // or empty.
    return infoMap.has(sInfoKeys[index]) ? infoMap[sInfoKeys[index]] : defaultValue;
}

double QDProcessorInfoImpl::getCPUFrequency() const
{
    // In megahertz, because the constructor divides the measured hertz by a million before
    // storing.
    return getInfo(eFrequency, QDSD()).asReal();
}

bool QDProcessorInfoImpl::hasSSE() const
{
    // Index 25 is the SSE bit of leaf 1 EDX, and 26 in hasSSE2 is the SSE2 bit. Both rely on the
    // name table keeping its bit order.
    return hasExtension(sExtensionNames[25]);
}

bool QDProcessorInfoImpl::hasSSE2() const
{
    return hasExtension(sExtensionNames[26]);
}

bool QDProcessorInfoImpl::hasSSE3() const
{
    return hasExtension(sExtensionNames[eSSE3_Features]);
}

bool QDProcessorInfoImpl::hasSSE3S() const
{
    return hasExtension(sExtensionNames[eSSE3S_Features]);
}

bool QDProcessorInfoImpl::hasSSE41() const
{
    return hasExtension(sExtensionNames[eSSE4_1_Features]);
}

bool QDProcessorInfoImpl::hasSSE42() const
{
    return hasExtension(sExtensionNames[eSSE4_2_Features]);
}

bool QDProcessorInfoImpl::hasSSE4a() const
{
    return hasExtension(sExtensionNames[eSSE4a_Features]);
}

bool QDProcessorInfoImpl::hasAltivec() const
{
    return hasExtension(sExtensionNames[eAltivec]);
}

std::string QDProcessorInfoImpl::getCPUFamilyName() const
{
    return getInfo(eFamilyName, QDSD("Unset family")).asString();
}

std::string QDProcessorInfoImpl::getCPUBrandName() const
{
    return getInfo(eBrandName, QDSD("Unset brand")).asString();
}

// Builds the report from the stored maps alone. General facts come in a fixed order with a default
// for each missing one, whereas the configuration and extension sections list just the entries
// that were set.
std::string QDProcessorInfoImpl::getCPUFeatureDescription() const
{
    const QDSD zero(0);
    std::ostringstream out;
    out << "\n\n";
    out << "// CPU General Information\n" << sSlashes << "\n";
    out << "Processor Name:   " << getCPUBrandName() << "\n";
    out << "Frequency:        " << getCPUFrequency() << " MHz\n";
    out << "Vendor:\t\t\t  " << getInfo(eVendor, QDSD("Unset vendor")).asString() << "\n";
    out << "Family:           " << getCPUFamilyName() << " (" << getInfo(eFamily, zero) << ")\n";
    out << "Extended family:  " << getInfo(eExtendedFamily, zero) << "\n";
    out << "Model:            " << getInfo(eModel, zero) << "\n";
    out << "Extended model:   " << getInfo(eExtendedModel, zero) << "\n";
    out << "Type:             " << getInfo(eType, zero) << "\n";
    out << "Brand ID:         " << getInfo(eBrandID, zero) << "\n";

    const QDSD& info = mProcessorInfo;
    out << "\n// CPU Configuration\n" << sSlashes << "\n";
    const QDSD& config = info["config"];
    for (auto it = config.beginMap(); it != config.endMap(); ++it)
    {
        out << it->first << " = " << it->second << "\n";
    }

    out << "\n// CPU Extensions\n" << sSlashes << "\n";
    const QDSD& extensions = info["extension"];
    for (auto it = extensions.beginMap(); it != extensions.endMap(); ++it)
    {
        out << "  " << it->first << "\n";
    }
    return out.str();
}

QDProcessorInfoLinuxImpl::QDProcessorInfoLinuxImpl(const QDCPUIdentity& identity)
{
    // The cuts at 63 and 31 characters bound the stored text; shorter strings, including empty
    // ones, pass through whole.
    setInfo(eBrandName, identity.mBrand.substr(0, 63));
    setInfo(eVendor, identity.mVendor.substr(0, 31));
    setInfo(eStepping, identity.mStepping);
    setInfo(eModel, identity.mModel);
    setInfo(eFamily, identity.mFamily);
    setInfo(eExtendedFamily, identity.mExtendedFamily);
    // Receives the same shortened vendor text as the stored entry. The cut leaves the 12
    // characters that familyName compares untouched.
    setInfo(eFamilyName,
            familyName(identity.mVendor.substr(0, 31), identity.mFamily, identity.mExtendedFamily));
    setInfo(eExtendedModel, identity.mExtendedModel);
    setInfo(eBrandID, identity.mBrandID);
    setInfo(eType, 0);

    // Without CPUID these three keys stay absent from the map, so the report omits them instead of
    // printing values that were not read.
    if (identity.mHasCPUID)
    {
        setConfig(eMaxID, identity.mMaxLevel);
        setConfig(eCLFLUSHCacheLineSize, identity.mCLFlushLineSize);
        setConfig(eAPICPhysicalID, identity.mAPICPhysicalID);
    }
    setConfig(eCacheLineSize, identity.mCacheLineSize);
    setConfig(eL2Associativity, identity.mL2Associativity);
    setConfig(eCacheSizeK, identity.mCacheSize);

    // Keeps the low half of the 64-bit value, which readIdentity fills from EDX. The ECX half
    // reaches the extensions through the feature words instead.
    const std::uint32_t featureBits = static_cast<std::uint32_t>(identity.mFeatureBits);
    // Stored as a signed 32-bit number, so a set bit 31 makes it negative: 0xBFEBFBFF is kept as
    // -1075053569. Convert back to unsigned before testing bits.
    setConfig(eFeatureBits, static_cast<std::int32_t>(featureBits));
    for (int bit = 0; bit < 32; ++bit)
    {
        // The unsigned 1u matters at bit 31, where shifting a signed 1 would reach the sign bit.
        if (featureBits & (1u << bit))
        {
            setExtension(sExtensionNames[bit]);
        }
    }
    setConfig(eExtFeatureBits,
              static_cast<std::int32_t>(static_cast<std::uint32_t>(identity.mExtendedFeatureBits)));

    // Padding lets a word at either end match like one in the middle.
    const std::string features = " " + identity.mFeatures + " ";
    // The surrounding spaces force whole-word matches: without the leading one, "SSE3" would also
    // be found inside "SSSE3", and a processor could be credited with the wrong extension.
    static const std::pair<const char*, EExtension> sFeatureWords[] = {{" SSE3 ", eSSE3_Features},
                                                                       {" SSSE3 ", eSSE3S_Features},
                                                                       {" SSE4.1 ", eSSE4_1_Features},
                                                                       {" SSE4.2 ", eSSE4_2_Features},
                                                                       {" SSE4A ", eSSE4a_Features}};
    for (const auto& [word, extension] : sFeatureWords)
    {
        if (features.find(word) != std::string::npos)
        {
            setExtension(sExtensionNames[extension]);
        }
    }

    // Hertz to megahertz: 3e9 is stored as 3000.
    setInfo(eFrequency, identity.mFrequencyHz / 1000000.0);
}

QDCPUIdentity QDProcessorInfoLinuxImpl::readIdentity()
{
    QDCPUIdentity identity;
#ifdef QD_HAS_CPUID
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaf 0 returns the highest basic leaf in EAX and the vendor text in the other registers. On
    // failure the identity goes back with mHasCPUID not set here.
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx))
    {
        return identity;
    }
    identity.mHasCPUID = true;
    identity.mMaxLevel = static_cast<std::int32_t>(eax);
    // The thirteenth byte stays zero and terminates the string. The vendor's characters come in
    // the order EBX, EDX, ECX; copying in register-name order would scramble "GenuineIntel" and
    // defeat the match in familyName.
    char vendor[13] = {};
    std::memcpy(vendor, &ebx, 4);
    std::memcpy(vendor + 4, &edx, 4);
    std::memcpy(vendor + 8, &ecx, 4);
    identity.mVendor = vendor;

    // Kept outside the block because later CPUID calls overwrite edx, while the time-stamp counter
    // bit is tested at the end. It stays zero when leaf 1 does not exist, and the calibration is
    // then skipped.
    std::uint32_t leaf1EDX = 0;
    if (identity.mMaxLevel >= 1)
    {
        __cpuid(1, eax, ebx, ecx, edx);
        // Leaf 1 packs the signature into EAX. The base and extended fields are stored apart and
        // unsummed, since familyName combines them differently for each vendor.
        identity.mStepping = static_cast<std::int32_t>(eax & 0xF);
        identity.mModel = static_cast<std::int32_t>((eax >> 4) & 0xF);
        identity.mFamily = static_cast<std::int32_t>((eax >> 8) & 0xF);
        identity.mExtendedModel = static_cast<std::int32_t>((eax >> 16) & 0xF);
        identity.mExtendedFamily = static_cast<std::int32_t>((eax >> 20) & 0xFF);
        identity.mBrandID = static_cast<std::int32_t>(ebx & 0xFF);
        // The field counts units of 8 bytes, so a raw 8 means a 64-byte line.
        identity.mCLFlushLineSize = static_cast<std::int32_t>(((ebx >> 8) & 0xFF) * 8);
        identity.mAPICPhysicalID = static_cast<std::int32_t>((ebx >> 24) & 0xFF);
        leaf1EDX = edx;
        // ECX goes in the high half and EDX in the low half. The constructor depends on this
        // layout when it truncates to 32 bits and maps bit numbers to extension names.
        identity.mFeatureBits = (static_cast<std::uint64_t>(ecx) << 32) | edx;
        appendWords(identity.mFeatures, sEDXFeatureWords, edx);
        appendWords(identity.mFeatures, sECXFeatureWords, ecx);
    }

    // Yields 0 when the processor has no extended leaves, so the three level checks that follow
    // all fail and their fields keep their defaults.
    identity.mMaxExtendedLevel = __get_cpuid_max(0x80000000u, nullptr);
    if (identity.mMaxExtendedLevel >= 0x80000001u)
    {
        __cpuid(0x80000001u, eax, ebx, ecx, edx);
        identity.mExtendedFeatureBits = (static_cast<std::uint64_t>(ecx) << 32) | edx;
        // Bit 6 of ECX in this extended leaf reports SSE4A. It is added to the feature text by
        // hand, as the word tables cover leaf 1 alone; the separator is left out if the text is
        // still empty.
        if (ecx & (1u << 6))
        {
            identity.mFeatures += identity.mFeatures.empty() ? "SSE4A" : " SSE4A";
        }
    }
    // The brand text is spread over three leaves, up to 0x80000004, so the last one must be
    // supported before any is read.
    if (identity.mMaxExtendedLevel >= 0x80000004u)
    {
        unsigned int brand[12] = {};
        for (unsigned int i = 0; i < 3; ++i)
        {
            __cpuid(0x80000002u + i, brand[i * 4], brand[i * 4 + 1], brand[i * 4 + 2], brand[i * 4 + 3]);
        }
        // Three leaves of four registers make 48 bytes; the extra zero byte ends the string even
        // if the processor fills all 48.
        char text[sizeof(brand) + 1] = {};
        std::memcpy(text, brand, sizeof(brand));
        identity.mBrand = text;
        // Processors may pad the brand text with spaces, which would otherwise show up in the
        // report.
        QDStringUtilBase<char>::trim(identity.mBrand);
    }
    if (identity.mMaxExtendedLevel >= 0x80000006u)
    {
        __cpuid(0x80000006u, eax, ebx, ecx, edx);
        // Example: ECX 0x01006040 gives line size 64, associativity 6 and cache size 256 (in
        // kilobytes). The associativity is the processor's code, not a count of ways: code 6 means
        // 8-way.
        identity.mCacheLineSize = static_cast<std::int32_t>(ecx & 0xFF);
        identity.mL2Associativity = static_cast<std::int32_t>((ecx >> 12) & 0xF);
        identity.mCacheSize = static_cast<std::int32_t>((ecx >> 16) & 0xFFFF);
    }

    // Bit 4: the time-stamp counter exists.
    if (leaf1EDX & (1u << 4))
    {
        // Costs about ten milliseconds of spinning. The bit test comes first because reading the
        // counter on a processor without one would fault.
        identity.mFrequencyHz = calibrateCounterHz();
    }
#endif
    return identity;
}

QDProcessorInfo::QDProcessorInfo()
{
    // Built once, on first use from any thread, and kept past every static
    // destructor that might still ask.
    static const QDProcessorInfoImpl* sImpl =
        new QDProcessorInfoLinuxImpl(QDProcessorInfoLinuxImpl::readIdentity());
    // Each QDProcessorInfo borrows this shared object and must not delete it. The description is
    // const, so concurrent readers need no lock of their own once it is built.
    mImpl = sImpl;
}
