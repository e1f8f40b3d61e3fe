/*
 * Exercises a string table that counts uses: adding an equal text returns the same stored pointer
 * and raises the count, and the entry goes away when removals have used it up. Tests also cover
 * bucket rounding, null input, the cut of long texts, the hash, and texts that share a bucket.
 */
#include "qdstringtable.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(QDStringTable, BucketCountRoundsToNearerPowerOfTwo)
{
    // 1500 is 476 away from 1024 but 548 from 2048, so it goes down. The midpoints 3 and 1536 go
    // up, and zero or negative sizes fall back to 4096.
    const std::pair<int, int> cases[] = {{0, 4096}, {1, 1},    {2, 2},       {3, 4},       {5, 4},
                                         {6, 8},    {1000, 1024}, {1500, 1024}, {1536, 2048}, {-7, 4096}};
    for (const auto& [requested, buckets] : cases)
    {
        QDStringTable table(requested);
        EXPECT_EQ(table.getMaxEntries(), buckets) << requested;
    }
}

TEST(QDStringTable, AddCountsUsesAndRemoveDropsThem)
{
    QDStringTable table(16);
    char* first = table.addString("hello");
    EXPECT_EQ(table.addString(std::string("hello")), first);
    QDStringTableEntry* entry = table.addStringEntry("hello");
    EXPECT_EQ(entry->mString, first);
    EXPECT_EQ(entry->mCount, 3);
    EXPECT_EQ(table.getUniqueEntries(), 1);

    table.removeString("hello");
    table.removeString("hello");
    // Three adds less two removals leave one use, so the text is still there.
    EXPECT_EQ(table.checkString("hello"), first);
    table.removeString("hello");
    EXPECT_EQ(table.checkString("hello"), nullptr);
    EXPECT_EQ(table.getUniqueEntries(), 0);
    // Removing a text that is already gone must not push the entry count below zero.
    table.removeString("hello");
    EXPECT_EQ(table.getUniqueEntries(), 0);
}

TEST(QDStringTable, NullAndUnknownTextsAreHarmless)
{
    QDStringTable table(4);
    EXPECT_EQ(table.addString(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(table.addStringEntry(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(table.checkString(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(table.checkString("never"), nullptr);
    EXPECT_EQ(table.checkStringEntry(std::string("never")), nullptr);
    EXPECT_EQ(table.getUniqueEntries(), 0);
    table.removeString(nullptr);
    table.removeString("never");
}

TEST(QDStringTable, LongTextsAreCutAndMatchOnTheFirst256Characters)
{
    QDStringTable table(64);
    const std::string long_text(300, 'x');
    char* stored = table.addString(long_text);
    EXPECT_EQ(std::string(stored), std::string(255, 'x'));
    // The tail lies beyond the compared characters, so this matches the stored 255, whereas 254
    // characters are a different text.
    EXPECT_EQ(table.checkString(std::string(256, 'x') + "different tail"), stored);
    EXPECT_EQ(table.checkString(std::string(255, 'x')), stored);
    EXPECT_EQ(table.checkString(std::string(254, 'x')), nullptr);
    // Adding the long text again reuses its entry.
    EXPECT_EQ(table.addString(long_text), stored);
    EXPECT_EQ(table.getUniqueEntries(), 1);
    EXPECT_EQ(table.checkStringEntry(stored)->mCount, 2);
}

TEST(QDStringTable, HashTakesCharactersAsSigned)
{
    EXPECT_EQ(QDStringTable::hashString(""), 0u);
    // The sum moves up four bits before the next character is added: 97 * 16 + 98 = 1650.
    EXPECT_EQ(QDStringTable::hashString("ab"), (97u << 4) + 98u);
    // The bytes of e-acute (C3 A9) enter as -61 and -87.
    EXPECT_EQ(QDStringTable::hashString("\xC3\xA9"), 0x0FFFF229u);
}

TEST(QDStringTable, CollidingTextsShareABucketButNotAnEntry)
{
    // A single bucket forces both texts into it, so removing one must leave the other reachable.
    QDStringTable table(1);
    char* a = table.addString("alpha");
    char* b = table.addString("beta");
    EXPECT_NE(a, b);
    EXPECT_EQ(table.getUniqueEntries(), 2);
    table.removeString("alpha");
    EXPECT_EQ(table.checkString("beta"), b);
    EXPECT_EQ(table.checkString("alpha"), nullptr);
}
}
