/*
 * Checks how a CPU identity record becomes the names, flags, numbers and printed report of the
 * processor info classes. Tests fill a QDCPUIdentity by hand, build a QDProcessorInfoLinuxImpl
 * from it, and read back either the structured data (info, config, extension) or the formatted
 * text. familyName needs no instance and is checked directly. The last test reads the machine it
 * runs on, so it compares two readings and checks broad limits.
 */
#include "qdprocessorinfo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{

// A description with nothing set, to show the fall-backs.
class EmptyProcessorInfo : public QDProcessorInfoImpl
{
};

// Sample record shared by two tests. It is returned by value, so a test can change its copy, as
// the description test does.
QDCPUIdentity intelIdentity()
{
    QDCPUIdentity identity;
    identity.mHasCPUID = true;
    identity.mBrand = "Test CPU @ 3.00GHz";
    identity.mVendor = "GenuineIntel";
    identity.mFamily = 6;
    identity.mModel = 14;
    identity.mExtendedModel = 9;
    identity.mStepping = 10;
    identity.mBrandID = 0;
    identity.mCacheLineSize = 64;
    identity.mL2Associativity = 6;
    identity.mCacheSize = 256;
    // FPU (bit 0), TSC (bit 4), SSE (bit 25), SSE2 (bit 26); the high half
    // holds other bits that must not leak into the 32-bit entry.
    identity.mFeatureBits = 0x7FFAFBBF00000000ull | 0x06000011u;
    identity.mExtendedFeatureBits = 0x0000012100000000ull | 0x2C100800u;
    // SSE3, SSSE3 and SSE4.1 are given as words here, while FPU, TSC, SSE and SSE2 are also
    // present as bits in mFeatureBits.
    identity.mFeatures = "FPU TSC SSE SSE2 SSE3 SSSE3 SSE4.1";
    // In hertz; getCPUFrequency answers in megahertz, so this reads back as 2994.37.
    identity.mFrequencyHz = 2994370000.0;
    return identity;
}

// For family 15 the extended family is added to the base, so 15+11 gives 26 and prints as 0x1a. An
// unknown family keeps the vendor prefix, whereas an unknown vendor string is quoted whole.
TEST(QDProcessorInfo, FamilyNameFollowsVendorAndFamilies)
{
    struct Case
    {
        // A longer string that begins with a known vendor still matches, as GenuineIntelXYZ does;
        // GenuineInte, one letter short, does not.
        const char* vendor;
        std::int32_t family;
        std::int32_t extended;
        const char* expected;
    };
    const Case cases[] = {
        {"GenuineIntel", 6, 0, "Intel Pentium Pro/2/3, Core"},
        {"GenuineIntel", 15, 1, "Intel Itanium 2 (IA-64)"},
        {"GenuineIntel", 15, 0, "Intel Pentium 4"},
        {"GenuineIntel", 9, 0, "Intel <unknown 0x9>"},
        {"GenuineIntel", 15, 11, "Intel <unknown 0x1a>"},
        {"AuthenticAMD", 15, 8, "AMD Zen/Zen+/Zen2"},
        {"AuthenticAMD", 15, 10, "AMD Zen 3"},
        // The extended family only counts for family 15.
        {"AuthenticAMD", 6, 8, "AMD K7"},
        {"AuthenticAMD", 15, 0, "AMD K8"},
        {"AuthenticAMD", 15, 12, "AMD <unknown 0x1b>"},
        {"GenuineIntelXYZ", 6, 0, "Intel Pentium Pro/2/3, Core"},
        {"GenuineInte", 6, 0, "Unrecognized CPU vendor <GenuineInte>"},
        {"CentaurHauls", 6, 0, "Unrecognized CPU vendor <CentaurHauls>"},
        {"", 6, 0, "Unrecognized CPU vendor <>"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.expected, QDProcessorInfoImpl::familyName(c.vendor, c.family, c.extended))
            << c.vendor << " " << c.family << "+" << c.extended;
    }
}

// mFeatures is the one field filled in, so the flags depend on the word list. In the fifth row
// SSE3X, XSSE4.1 and SSE4.10 set nothing, and SSSE3 sets hasSSE3S without setting hasSSE3.
TEST(QDProcessorInfo, FeatureWordsSetTheNamedExtensions)
{
    struct Case
    {
        const char* features;
        // The rows fill these by position, so reordering them would silently change what each row
        // expects.
        bool sse3, sse3s, sse41, sse42, sse4a;
    };
    const Case cases[] = {
        {"FPU SSE3 SSSE3", true, true, false, false, false},
        {"SSE4A", false, false, false, false, true},
        {"SSE4.2 FPU SSE4A", false, false, false, true, true},
        {"SSE4.1", false, false, true, false, false},
        // Whole words only.
        {"SSSE3 SSE3X XSSE4.1 SSE4.10", false, true, false, false, false},
        {"", false, false, false, false, false},
    };
    for (const Case& c : cases)
    {
        QDCPUIdentity identity;
        identity.mFeatures = c.features;
        const QDProcessorInfoLinuxImpl impl(identity);
        SCOPED_TRACE(c.features);
        EXPECT_EQ(c.sse3, impl.hasSSE3());
        EXPECT_EQ(c.sse3s, impl.hasSSE3S());
        EXPECT_EQ(c.sse41, impl.hasSSE41());
        EXPECT_EQ(c.sse42, impl.hasSSE42());
        EXPECT_EQ(c.sse4a, impl.hasSSE4a());
        EXPECT_FALSE(impl.hasAltivec());
    }
}

TEST(QDProcessorInfo, IdentityFillsInfoConfigAndExtensions)
{
    const QDProcessorInfoLinuxImpl impl(intelIdentity());
    const QDSD& all = impl.getProcessorInfo();
    const QDSD& info = all["info"];
    const QDSD& config = all["config"];
    const QDSD& extension = all["extension"];

    EXPECT_EQ("Test CPU @ 3.00GHz", info["Processor Name"].asString());
    EXPECT_EQ("GenuineIntel", info["Vendor"].asString());
    EXPECT_EQ("Intel Pentium Pro/2/3, Core", info["Family Name"].asString());
    EXPECT_EQ(14, info["Model"].asInteger());
    EXPECT_EQ(9, info["Extended Model"].asInteger());
    EXPECT_EQ(10, info["Stepping"].asInteger());
    // The sample sets no type, so the entry must exist as an integer 0 and not just convert to 0.
    EXPECT_TRUE(info["Type"].isInteger());
    EXPECT_EQ(0, info["Type"].asInteger());
    EXPECT_DOUBLE_EQ(2994.37, impl.getCPUFrequency());

    EXPECT_EQ(0x06000011, config["Feature Bits"].asInteger());
    EXPECT_EQ(0x2C100800, config["Ext. Feature Bits"].asInteger());
    EXPECT_EQ(64, config["Cache Line Size"].asInteger());
    EXPECT_EQ(256, config["Cache Size"].asInteger());

    std::vector<std::string> names;
    for (auto it = extension.beginMap(); it != extension.endMap(); ++it)
    {
        // A feature that is absent has no entry at all, so presence of the key carries the
        // meaning.
        EXPECT_EQ("true", it->second.asString());
        names.push_back(it->first);
    }
    // Four names come from the feature bits and three from the words. In key order a space sorts
    // before a digit or letter, so SSE precedes SSE2 and SSE3 New precedes SSE3S; the lower-case
    // x87 comes last.
    EXPECT_EQ((std::vector<std::string>{"SSE Extensions", "SSE2 Extensions", "SSE3 New Instructions",
                                        "SSE3S Instructions", "SSE4.1 Instructions", "Time Stamp Counter",
                                        "x87 FPU On Chip"}),
              names);
    EXPECT_TRUE(impl.hasSSE());
    EXPECT_TRUE(impl.hasSSE2());
}

// The entry is a signed 32-bit integer, so 0x80000000 reads back as -2147483648. Bit 31 must still
// produce its extension entry despite the change of sign.
TEST(QDProcessorInfo, FeatureBitThirtyOneIsKeptAsTheSignedEntry)
{
    QDCPUIdentity identity;
    identity.mFeatureBits = 0x80000000u;
    const QDProcessorInfoLinuxImpl impl(identity);
    EXPECT_EQ(static_cast<std::int32_t>(0x80000000u),
              impl.getProcessorInfo()["config"]["Feature Bits"].asInteger());
    EXPECT_TRUE(impl.getProcessorInfo()["extension"].has("Pend. Brk. EN."));
}

// A brand keeps at most 63 characters and a vendor 31. The first row sits exactly on both limits
// and must come through whole; the second, with 66 and 32 characters, must be cut to the same
// text.
TEST(QDProcessorInfo, LongBrandAndVendorAreCut)
{
    const std::string brand63(63, 'b');
    const std::string vendor31(31, 'v');
    struct Case
    {
        std::string brand;
        std::string vendor;
    };
    const Case cases[] = {{brand63, vendor31}, {brand63 + "xyz", vendor31 + "w"}};
    for (const Case& c : cases)
    {
        QDCPUIdentity identity;
        identity.mBrand = c.brand;
        identity.mVendor = c.vendor;
        const QDProcessorInfoLinuxImpl impl(identity);
        EXPECT_EQ(brand63, impl.getCPUBrandName());
        EXPECT_EQ(vendor31, impl.getProcessorInfo()["info"]["Vendor"].asString());
    }
}

TEST(QDProcessorInfo, EmptyDescriptionUsesFallbacks)
{
    const EmptyProcessorInfo impl;
    const QDProcessorInfo info(impl);
    EXPECT_EQ("Unset family", info.getCPUFamilyName());
    EXPECT_EQ("Unset brand", info.getCPUBrandName());
    EXPECT_EQ(0.0, info.getCPUFrequency());
    EXPECT_FALSE(info.hasSSE());
    EXPECT_FALSE(info.hasSSE2());

    const std::string slashes = "//////////////////////////";
    // Adjacent literals are joined before + is applied, and slashes is a std::string, so each +
    // has a string object on one side. Integers print with a leading i, and empty sections keep
    // their heading.
    EXPECT_EQ("\n\n"
              "// CPU General Information\n" +
                  slashes +
                  "\n"
                  "Processor Name:   Unset brand\n"
                  "Frequency:        0 MHz\n"
                  "Vendor:\t\t\t  Unset vendor\n"
                  "Family:           Unset family (i0)\n"
                  "Extended family:  i0\n"
                  "Model:            i0\n"
                  "Extended model:   i0\n"
                  "Type:             i0\n"
                  "Brand ID:         i0\n"
                  "\n// CPU Configuration\n" +
                  slashes +
                  "\n"
                  "\n// CPU Extensions\n" +
                  slashes + "\n",
              info.getCPUFeatureDescription());
}

// With one feature bit and no words there is a single extension line, so the end of the report can
// be compared exactly. Bit 25, 0x02000000, prints as 33554432. The config block is still expected
// with mHasCPUID false.
TEST(QDProcessorInfo, DescriptionListsConfigAndExtensionsInKeyOrder)
{
    QDCPUIdentity identity = intelIdentity();
    identity.mHasCPUID = false;
    identity.mFeatureBits = 0x02000000u;
    identity.mFeatures.clear();
    const QDProcessorInfoLinuxImpl impl(identity);
    const std::string text = impl.getCPUFeatureDescription();

    EXPECT_NE(std::string::npos, text.find("Processor Name:   Test CPU @ 3.00GHz\n"));
    EXPECT_NE(std::string::npos, text.find("Frequency:        2994.37 MHz\n"));
    EXPECT_NE(std::string::npos, text.find("Vendor:\t\t\t  GenuineIntel\n"));
    EXPECT_NE(std::string::npos, text.find("Family:           Intel Pentium Pro/2/3, Core (i6)\n"));
    EXPECT_NE(std::string::npos, text.find("Model:            i14\n"));
    const std::string tail = "\n// CPU Configuration\n//////////////////////////\n"
                             "Cache Line Size = i64\n"
                             "Cache Size = i256\n"
                             "Ext. Feature Bits = i739248128\n"
                             "Feature Bits = i33554432\n"
                             "L2 Associativity = i6\n"
                             "\n// CPU Extensions\n//////////////////////////\n"
                             "  SSE Extensions\n";
    // Stops the test if the report is shorter than the tail; otherwise the unsigned subtraction
    // below would wrap round and substr would throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(tail, text.substr(text.size() - tail.size()));
}

// Default-constructed objects describe the running machine, and two of them must give the same
// text, including the frequency line.
TEST(QDProcessorInfo, ProcessDescriptionIsSharedAndPlausible)
{
    const QDProcessorInfo first;
    const QDProcessorInfo second;
    EXPECT_EQ(first.getCPUFeatureDescription(), second.getCPUFeatureDescription());
    EXPECT_NE("Unset family", first.getCPUFamilyName());
#if defined(__x86_64__)
    const QDCPUIdentity identity = QDProcessorInfoLinuxImpl::readIdentity();
    EXPECT_TRUE(identity.mHasCPUID);
    // A CPUID vendor string has twelve characters, such as GenuineIntel; a terminating null kept
    // in the string would make it longer.
    EXPECT_EQ(12u, identity.mVendor.size());
    // The description is built while static objects are constructed; it must
    // come out as one built later does.
    EXPECT_EQ(QDProcessorInfoImpl::familyName(identity.mVendor, identity.mFamily, identity.mExtendedFamily),
              first.getCPUFamilyName());
    // Passing the fresh identity through the class applies the same length cut to both sides.
    EXPECT_EQ(QDProcessorInfoLinuxImpl(identity).getCPUBrandName(), first.getCPUBrandName());
    EXPECT_FALSE(first.getCPUBrandName().empty());
    // Every x86-64 processor has SSE2 and a time-stamp counter; the counter's
    // rate is a processor speed, not a precise figure.
    EXPECT_TRUE(first.hasSSE());
    EXPECT_TRUE(first.hasSSE2());
    // The limits are in megahertz: 100 MHz and 100 GHz.
    EXPECT_GT(first.getCPUFrequency(), 100.0);
    EXPECT_LT(first.getCPUFrequency(), 100000.0);
#endif
}

} // namespace
