/*
 * Checks how one line of text holding a name, a type, an optional class, an optional send target
 * and a value becomes a QDNameValue, and how it prints back. Tables of lines go through the
 * constructor, and the public fields, typed getters and captured log are then compared. Names live
 * in the shared gNVNameTable, so the last test looks at that table before, during and after the
 * objects' lifetimes. Log captures are set up ahead of the calls whose warnings they look for.
 */
#include "qdnamevalue.h"

#include "qdlogcapture.h"
#include "qdstringtable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

TEST(QDNameValueTest, ParsesLines)
{
    struct Case
    {
        const char* line;
        QDNameValueType type;
        QDNameValueClass nvclass;
        const char* class_text;
        QDNameValueSendTo sendto;
        const char* sendto_text;
        const char* printed;
    };
    // Class and send target may be left out, which gives RW and S: "Speed F32 3.5" prints as
    // "Speed F32 RW S 3.500000". A lone last word is the value, so abc in the Bad row is a failed
    // number and becomes 0, while Rabbit, with more text behind it, is kept as an unknown class
    // with NVC_NULL. An unknown send target keeps the text S instead.
    const Case cases[] = {
        {"FirstName STRING RW SV hello world", NVT_STRING, NVC_READ_WRITE, "RW", NVS_SIM_VIEWER, "SV",
         "FirstName STRING RW SV hello world"},
        {"Speed F32 3.5", NVT_F32, NVC_READ_WRITE, "RW", NVS_SIM, "S", "Speed F32 RW S 3.500000"},
        {"\t Count  S32 READ_ONLY SIM_SPACE_VIEWER -12\r\n", NVT_S32, NVC_READ_ONLY, "R", NVS_DATA_SIM_VIEWER,
         "DSV", "Count S32 R DSV -12"},
        {"Big U32 R DS 4000000000", NVT_U32, NVC_READ_ONLY, "R", NVS_DATA_SIM, "DS",
         "Big U32 R DS 4000000000"},
        {"Huge U64 SIM_VIEWER 18446744073709551615", NVT_U64, NVC_READ_WRITE, "RW", NVS_SIM_VIEWER, "SV",
         "Huge U64 RW SV 18446744073709551615"},
        {"Pos VEC3 <1, 2, 3>", NVT_VEC3, NVC_READ_WRITE, "RW", NVS_SIM, "S",
         "Pos VEC3 RW S 1.000000, 2.000000, 3.000000"},
        {"Pet STRING Rabbit hops", NVT_STRING, NVC_NULL, "Rabbit", NVS_SIM, "S", "Pet STRING Rabbit S hops"},
        {"Tex ASSET DSV some asset", NVT_ASSET, NVC_READ_WRITE, "RW", NVS_DATA_SIM_VIEWER, "DSV",
         "Tex ASSET RW DSV some asset"},
        {"Odd STRING RW SOMEWHERE text", NVT_STRING, NVC_READ_WRITE, "RW", NVS_NULL, "S",
         "Odd STRING RW S text"},
        {"Bad F32 abc", NVT_F32, NVC_READ_WRITE, "RW", NVS_SIM, "S", "Bad F32 RW S 0.000000"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        qdtest::LogCapture log;
        QDNameValue nv(c.line);
        EXPECT_EQ(c.type, nv.mType);
        EXPECT_EQ(c.nvclass, nv.mClass);
        EXPECT_STREQ(c.class_text, nv.mClassText);
        EXPECT_EQ(c.sendto, nv.mSendTo);
        EXPECT_STREQ(c.sendto_text, nv.mSendToText);
        EXPECT_EQ(c.printed, nv.printNameValue());
        // Comparing two booleans demands the warning in the Odd row and its absence in the others.
        // The expected text is fixed, so a second row with NVS_NULL would need its own.
        EXPECT_EQ(c.sendto == NVS_NULL,
                  log.contains(QDError::LEVEL_WARN,
                               "QDNameValue::init() - unknown sendto field SOMEWHERE for NV Odd"));
    }
}

TEST(QDNameValueTest, TypedValues)
{
    QDNameValue text("FirstName STRING RW SV hello  world");
    ASSERT_NE(nullptr, text.getString());
    EXPECT_STREQ("hello  world", text.getString()) << "inner spaces kept";
    EXPECT_EQ(nullptr, text.getF32());

    QDNameValue u64("Id U64 18446744073709551615");
    ASSERT_NE(nullptr, u64.getU64());
    EXPECT_EQ(std::numeric_limits<std::uint64_t>::max(), *u64.getU64());

    // 4000000000 is above 2147483647, the signed 32-bit limit, so this needs an unsigned parse.
    QDNameValue u32("Big U32 4000000000");
    ASSERT_NE(nullptr, u32.getU32());
    EXPECT_EQ(4000000000u, *u32.getU32());

    QDNameValue asset("Tex ASSET abc");
    EXPECT_STREQ("abc", asset.getAsset());
    qdtest::LogCapture log;
    EXPECT_EQ(nullptr, asset.getString());
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Tex not a string!"));
}

TEST(QDNameValueTest, Vectors)
{
    struct Case
    {
        const char* line;
        QDVector3 expected;
    };
    // A vector is taken whole or not at all: one missing, non-numeric or non-finite component
    // zeroes the others too. 1e39 counts as non-finite because it exceeds the float maximum of
    // about 3.4e38.
    const Case cases[] = {
        {"P VEC3 <1, 2, 3>", QDVector3(1.f, 2.f, 3.f)},   {"P VEC3 1, 2, 3", QDVector3(1.f, 2.f, 3.f)},
        {"P VEC3 <1, inf, 3>", QDVector3(0.f, 0.f, 0.f)}, {"P VEC3 1, nan, 3", QDVector3(0.f, 0.f, 0.f)},
        {"P VEC3 1, 2", QDVector3(0.f, 0.f, 0.f)},        {"P VEC3 <a, b, c>", QDVector3(0.f, 0.f, 0.f)},
        {"P VEC3 1e39, 0, 0", QDVector3(0.f, 0.f, 0.f)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        QDNameValue nv(c.line);
        ASSERT_NE(nullptr, nv.getVec3());
        EXPECT_EQ(c.expected, *nv.getVec3());
    }
}

TEST(QDNameValueTest, UnknownTypesDegradeToNull)
{
    // The type word is case-sensitive, so string is not STRING, and Lonely has no type word at
    // all.
    for (const char* line : {"View CAMERA 1 2 3", "X string lower case", "Lonely"})
    {
        SCOPED_TRACE(line);
        qdtest::LogCapture log;
        QDNameValue nv(line);
        EXPECT_EQ(NVT_NULL, nv.mType);
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Unknown name value type string "));
        log.clear();
        EXPECT_EQ("", nv.printData());
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Trying to print unknown NameValue type "));
    }
    qdtest::LogCapture log;
    QDNameValue empty("");
    EXPECT_STREQ("", empty.mName);
    EXPECT_EQ(NVT_NULL, empty.mType);
}

TEST(QDNameValueTest, LongPartsAreBounded)
{
    const std::string long_value(5000, 'v');
    QDNameValue nv(("Text STRING RW S " + long_value).c_str());
    ASSERT_NE(nullptr, nv.getString());
    EXPECT_EQ(std::string(QDNameValue::MAX_PART_LENGTH, 'v'), nv.getString());

    // A name longer than a token is split: its rest is read as the type.
    const std::string long_name(QDNameValue::MAX_PART_LENGTH, 'n');
    qdtest::LogCapture log;
    // No space separates the name from F32: the name token is full at that point, which leaves F32
    // as the next word.
    QDNameValue split((long_name + "F32 RW S 1").c_str());
    EXPECT_EQ(NVT_F32, split.mType);
    EXPECT_EQ(std::strlen(split.mName), std::size_t(QDStringTable::MAX_STRINGS_LENGTH - 1))
        << "the table keeps 255 characters";
}

TEST(QDNameValueTest, NamesAreSharedAndReleased)
{
    // The table is global and may hold other entries, so the test compares with a starting count,
    // not with zero.
    const int before = gNVNameTable.getUniqueEntries();
    {
        QDNameValue a("SharedName STRING x");
        QDNameValue b("SharedName F32 1");
        // Compares addresses, not text: both objects point at one table entry although their types
        // differ.
        EXPECT_EQ(a.mName, b.mName);
        EXPECT_EQ(gNVNameTable.checkString("SharedName"), a.mName);
        QDNameValue c("OddType WEIRDTYPE123 R S 1");
    }
    EXPECT_EQ(nullptr, gNVNameTable.checkString("SharedName"));
    EXPECT_EQ(nullptr, gNVNameTable.checkString("WEIRDTYPE123"));
    EXPECT_EQ(before, gNVNameTable.getUniqueEntries());
}
