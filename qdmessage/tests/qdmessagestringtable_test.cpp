/*
 * Checks how message names are interned: a name hashes to a home slot, moves on to the next free
 * slot when another name is there, and is from then on known by the address of the stored text.
 * The tests of the hash, the probing, the cut of long names and the full table each work on a
 * table of their own. The last test goes to the shared table instead and compares the generated
 * name constants with it.
 */
#include "qdmessagestringtable.h"

#include "messagetemplatetest.h"
#include "qdlogcapture.h"
#include "qdmessageprehash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

// A new table lets a test predict slots and counts, which the shared one, already holding the
// prehashed names, would not.
std::unique_ptr<QDMessageStringSlots> freshTable()
{
    return std::make_unique<QDMessageStringSlots>();
}

// In a two-character name the second character counts four times: D is 68, so ID lands in 272.
// Bytes count as signed: 0xE9 is -23, and -92 modulo 8192 slots gives 8100. The first character
// doesn't count, hence 0 for X and one slot for both UCoord and VCoord.
TEST(QDMessageStringTableTest, HomeSlots)
{
    const struct
    {
        std::string name;
        U32 slot;
    } cases[] = {
        {"", 0},        {"X", 0},          {"ID", 272},
        {"AgentID", 1304}, {"UseCircuitCode", 132}, {"CreateTrustedCircuit", 6344},
        {"UCoord", 2736}, {"VCoord", 2736}, {std::string("A") + char(0xE9), 8100},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(QDMessageStringSlots::homeSlot(c.name.c_str()), c.slot) << c.name;
    }
}

TEST(QDMessageStringTableTest, InterningIsByContentAndProbesOnCollision)
{
    auto table = freshTable();
    const char* x = table->getString("X");
    const char* y = table->getString("Y");
    const char* z = table->getString("Z");
    // One-letter names hash to 0, so X takes slot 0 while Y and Z move on to 1 and 2.
    EXPECT_EQ(table->slotOf(x), 0u);
    EXPECT_EQ(table->slotOf(y), 1u);
    EXPECT_EQ(table->slotOf(z), 2u);
    EXPECT_EQ(table->getString("Y"), y);

    const char* u = table->getString("UCoord");
    const char* v = table->getString("VCoord");
    EXPECT_EQ(table->slotOf(u), 2736u);
    EXPECT_EQ(table->slotOf(v), 2737u);

    std::string copy = "ToAgentID";
    EXPECT_EQ(table->getString(copy.c_str()), table->getString("ToAgentID"));
    EXPECT_NE(table->getString("ToAgentID"), table->getString("ToAgentId"));
    // X, Y, Z, UCoord, VCoord, ToAgentID and ToAgentId make 7. Asking again for a stored text adds
    // nothing, and neither does a find that fails.
    EXPECT_EQ(table->getUsed(), 7u);
    EXPECT_EQ(table->findString("NotThere"), nullptr);
    EXPECT_EQ(table->findString("X"), x);
    EXPECT_EQ(table->getUsed(), 7u);
}

TEST(QDMessageStringTableTest, LongNamesAreKeptByTheirFirst63Characters)
{
    auto table = freshTable();
    const std::string exact(63, 'a');
    const char* stored = table->getString(exact.c_str());
    EXPECT_EQ(std::string(stored), exact);
    EXPECT_EQ(stored[63], '\0');
    EXPECT_EQ(table->getString(exact.c_str()), stored);

    // Longer names share the slot of their 63-character prefix and never
    // take a further slot.
    const std::string longer = exact + "bcd";
    EXPECT_EQ(table->getString(longer.c_str()), stored);
    EXPECT_EQ(table->getString((exact + "zz").c_str()), stored);
    EXPECT_EQ(table->getUsed(), 1u);
}

TEST(QDMessageStringTableTest, ProbingWrapsPastTheLastSlot)
{
    auto table = freshTable();
    // The first character is not hashed and a last byte of 0xFF counts as -1:
    // every such two-character name starts at slot 8188.
    std::vector<U32> slots;
    for (char first : std::string("ABCDEF"))
    {
        const std::string name = std::string(1, first) + char(0xFF);
        ASSERT_EQ(QDMessageStringSlots::homeSlot(name.c_str()), 8188u);
        slots.push_back(table->slotOf(table->getString(name.c_str())));
    }
    // Six names want slot 8188. Four of them fit up to 8191, and the last two go on at 0 and 1.
    EXPECT_EQ(slots, (std::vector<U32>{8188, 8189, 8190, 8191, 0, 1}));
}

TEST(QDMessageStringTableTest, NearlyFullTableDumpsAndGoesOn)
{
    auto table = freshTable();
    // Leaves two slots free, so that the next two names fill the table, and each of them brings on
    // a dump.
    for (U32 i = 0; i < QDMessageStringSlots::SLOT_COUNT - 2; ++i)
    {
        table->getString(("name" + std::to_string(i)).c_str());
    }
    qdtest::LogCapture log;
    const char* last = table->getString("oneMore");
    EXPECT_STREQ(last, "oneMore");
    EXPECT_EQ(log.count("Dumping string table before crashing on HashTable full!"), 1u);
    // The dump has one entry for each slot, whether it is used or not.
    EXPECT_EQ(log.count("Entry #"), QDMessageStringSlots::SLOT_COUNT);
    EXPECT_TRUE(log.contains("Entry #8191: "));

    log.clear();
    const char* final_name = table->getString("theLast");
    EXPECT_STREQ(final_name, "theLast");
    EXPECT_EQ(log.count("Dumping string table"), 1u);
    EXPECT_EQ(table->getUsed(), QDMessageStringSlots::SLOT_COUNT);
    // A full table still finds what it holds.
    EXPECT_EQ(table->getString("oneMore"), last);
}

TEST(QDMessageStringTableDeathTest, FullTableStopsOnANewName)
{
    // The threadsafe style runs the test program afresh for the child process. EXPECT_DEATH
    // matches what that child writes to stderr, so the fatal message has to be sent there first.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            auto table = freshTable();
            for (U32 i = 0; i < QDMessageStringSlots::SLOT_COUNT; ++i)
            {
                table->getString(("name" + std::to_string(i)).c_str());
            }
            table->getString("noRoom");
        },
        "fatal: Message string table is full; cannot add noRoom");
}

TEST(QDPrehashTest, EveryConstantHoldsTheInternedTextOfItsName)
{
    // Asserted, not just expected, because the loop below relies on the count.
    ASSERT_EQ(gPrehashEntryCount, 1367u);
    EXPECT_EQ(gPrehashVersionNumber, 2.0f);
    std::set<const char*> pointers;
    for (std::size_t i = 0; i < gPrehashEntryCount; ++i)
    {
        const QDPrehashEntry& entry = gPrehashEntries[i];
        const char* value = *entry.mValue;
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(value, entry.mIdentifierText);
        EXPECT_EQ(qdtest::interned(entry.mIdentifierText), value);
        pointers.insert(value);
    }
    // As many addresses as entries means that no two constants share a text.
    EXPECT_EQ(pointers.size(), gPrehashEntryCount);
    EXPECT_EQ(qdtest::interned("AgentData"), _PREHASH_AgentData);
    EXPECT_STREQ(_PREHASH_UseCircuitCode, "UseCircuitCode");
    // The two names differ only in the case of the last letter and still have to be separate
    // entries.
    EXPECT_NE(_PREHASH_ToAgentID, _PREHASH_ToAgentId);
}

} // namespace
