/*
 * Checks the table gBuiltInSounds from two sides. The first test walks the whole table and
 * requires distinct names, distinct non-null ids and a null id for exactly the names in a fixed
 * list. The second pins some ids to literal values and some entries to their index, so that
 * reordering the table shows up as well as a changed id.
 */
#include "qdsoundids.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

TEST(QDSoundIdsTest, OnlyTheSoundlessPairsAreNull)
{
    // The comparison in the loop works both ways: a name listed here must have a null id, and a
    // name not listed here must have a real one.
    const std::set<std::string> soundless = {
        "SND_NULL",
        "SND_SLIDE_FLESH_PLASTIC",
        "SND_SLIDE_FLESH_RUBBER",
        "SND_SLIDE_GLASS_FLESH",
        "SND_SLIDE_GLASS_GLASS",
        "SND_SLIDE_GLASS_PLASTIC",
        "SND_SLIDE_GLASS_RUBBER",
        "SND_SLIDE_GLASS_WOOD",
        "SND_SLIDE_METAL_PLASTIC",
        "SND_SLIDE_PLASTIC_PLASTIC",
        "SND_SLIDE_PLASTIC_PLASTIC_02",
        "SND_SLIDE_PLASTIC_PLASTIC_03",
        "SND_SLIDE_RUBBER_RUBBER",
        "SND_SLIDE_STONE_FLESH",
        "SND_SLIDE_STONE_GLASS",
        "SND_SLIDE_STONE_METAL",
        "SND_SLIDE_WOOD_RUBBER",
        "SND_ROLL_FLESH_FLESH",
        "SND_ROLL_FLESH_RUBBER",
        "SND_ROLL_GLASS_FLESH",
        "SND_ROLL_GLASS_GLASS",
        "SND_ROLL_GLASS_PLASTIC",
        "SND_ROLL_GLASS_RUBBER",
        "SND_ROLL_METAL_FLESH",
        "SND_ROLL_METAL_RUBBER",
        "SND_ROLL_RUBBER_PLASTIC",
        "SND_ROLL_RUBBER_RUBBER",
        "SND_ROLL_STONE_FLESH",
        "SND_ROLL_STONE_GLASS",
        "SND_ROLL_STONE_METAL",
        "SND_ROLL_STONE_RUBBER",
        "SND_ROLL_WOOD_RUBBER",
    };
    // A set drops repeats, so this also proves that no name was entered twice in the list.
    ASSERT_EQ(32u, soundless.size());
    std::set<std::string> names;
    std::map<QDUUID, std::string> owners;
    for (const QDBuiltInSound& sound : gBuiltInSounds)
    {
        SCOPED_TRACE(sound.mName);
        EXPECT_TRUE(names.insert(sound.mName).second) << "declared twice";
        EXPECT_EQ(soundless.count(sound.mName) == 1, sound.mID->isNull());
        // Null ids are shared by the soundless entries, so only real ids take part in the
        // uniqueness check.
        if (sound.mID->notNull())
        {
            // When the id is already present, emplace keeps the old entry, so it->second names the
            // sound that claimed the id first.
            const auto [it, fresh] = owners.emplace(*sound.mID, sound.mName);
            EXPECT_TRUE(fresh) << "same id as " << it->second;
        }
    }
    // Adding or removing a sound means changing this count.
    EXPECT_EQ(237u, names.size());
}

TEST(QDSoundIdsTest, KnownIdentifiersAndOrder)
{
    EXPECT_EQ(QDUUID("00000000-0000-0000-0000-000000000100"), SND_RIDE);
    EXPECT_EQ(QDUUID("00000000-0000-0000-0000-000000000124"), SND_STEP_LEFT);
    EXPECT_EQ(QDUUID("00000000-0000-0000-0000-000000000125"), SND_STEP_RIGHT);
    EXPECT_EQ(QDUUID("00000000-0000-0000-0000-000000000123"), SND_READY_FOR_BATTLE);
    EXPECT_EQ(QDUUID("5e191c7b-8996-9ced-a177-b2ac32bfea06"), SND_TYPING);
    EXPECT_EQ(QDUUID("dce5fdd4-afe4-4ea1-822f-dd52cac46b08"), SND_FLESH_FLESH);
    EXPECT_EQ(QDUUID("063c97d3-033a-4e9b-98d8-05c8074922cb"), SND_WOOD_WOOD);
    EXPECT_EQ(QDUUID("3079d569-b3e8-4df4-9e09-f0d4611213ef"), SND_SLIDE_WOOD_WOOD);
    EXPECT_EQ(QDUUID("67d56e3f-6ed5-4658-9418-14f020c38b11"), SND_ROLL_STONE_STONE);

    // The steps come after the footsteps (119) and before the ball (120).
    std::map<std::string, int> position;
    // Looking up a name that is not in the table through operator[] gives 0, the index that
    // SND_NULL holds.
    for (int i = 0; i < BUILT_IN_SOUND_COUNT; ++i)
    {
        position[gBuiltInSounds[i].mName] = i;
    }
    EXPECT_EQ(position["SND_FOOTSTEPS"] + 1, position["SND_STEP_LEFT"]);
    EXPECT_EQ(position["SND_STEP_LEFT"] + 1, position["SND_STEP_RIGHT"]);
    EXPECT_EQ(position["SND_STEP_RIGHT"] + 1, position["SND_BALL_COLLISION"]);
    EXPECT_STREQ("SND_NULL", gBuiltInSounds[0].mName);
    // Index 69, the last of 34 entries counted from 36. The next check skips those 34 and 95 more
    // to reach index 165.
    EXPECT_STREQ("SND_STONE_STONE_04", gBuiltInSounds[36 + 33].mName);
    EXPECT_STREQ("SND_SLIDE_STONE_STONE_01", gBuiltInSounds[36 + 34 + 95].mName);
    EXPECT_STREQ("SND_ROLL_WOOD_WOOD_09", gBuiltInSounds[BUILT_IN_SOUND_COUNT - 1].mName);
}
